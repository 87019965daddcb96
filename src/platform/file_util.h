// Whole-file reading with a size bound and atomic whole-file writing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/// The absolute, lexically normalised form of a path (the file need not exist).
std::string ExpandFileName(const std::string& path);

/// The system's text for an errno value ("No such file or directory").
std::string SystemErrorText(int errorNumber);

/// Outcome of `ReadFileBytes`.
enum class TFileReadResult { Ok, OpenFailed, NotAFile, TooLarge, ReadFailed };

/// Reads a regular file whole. On failure `systemText` holds the reason and `out` is empty. Never
/// allocates more than `maxBytes` and never blocks on a FIFO or device.
TFileReadResult ReadFileBytes(const std::string& path, int64_t maxBytes, std::vector<uint8_t>& out,
                              std::string& systemText);

/// Replaces the file with `data`: writes a temporary file beside it, flushes it to disk and renames
/// it over the target, so the target is always either the old or the new complete file. A new
/// file gets the usual permissions (0666 less the umask); an existing one keeps its mode. On
/// failure returns false with the reason in `systemText` and leaves the target untouched.
bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> data,
                     std::string& systemText);
