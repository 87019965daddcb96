/*
 * Parses the full quillmere-batch command line into TCliArgs and builds its help text.
 * ParseCliArgs walks the arguments once. Anything that is not an option becomes a source. Options
 * that were not given stay empty in their std::optional fields, so the caller can take those
 * values from Config.ini instead. ParseRename splits the --rename value from the right, and
 * CliHelpText wraps the kOutputFormatItems list into the option-description column.
 */
#include "cli/cli_args.h"

#include "core/batch_naming.h"
#include "platform/strict_int.h"

namespace {

// The value is split at its last two commas, so PREFIX may itself hold commas: for "a,b,3,7", c1 =
// 5 and c2 = 3, giving prefix "a,b", DIGITS "3" and START "7".
bool ParseRename(const std::string& value, TCliArgs& args, std::string& error) {
  const size_t c1 = value.rfind(',');
  // c1 == 0 is left out because c1 - 1 would wrap to npos, and rfind would then find the same
  // comma again.
  const size_t c2 =
      c1 == std::string::npos || c1 == 0 ? std::string::npos : value.rfind(',', c1 - 1);
  int32_t digits = 0, start = 0;
  // An empty prefix passes: ",3,1" gives c2 = 0 and an empty renameStr.
  if (c2 == std::string::npos || !TryStrToInt(value.substr(c2 + 1, c1 - c2 - 1), digits) ||
      !TryStrToInt(value.substr(c1 + 1), start) || digits < 1 || digits > 5) {
    error = "--rename \"" + value +
            "\": expected PREFIX,DIGITS,START with DIGITS from 1 to 5 and START an integer";
    return false;
  }
  // --rename turns the rename series on; between it and --keep-names, whichever comes later on the
  // command line wins.
  args.renameIndex = 1;
  args.renameStr = value.substr(0, c2);
  // The count is stored as digits minus one, the same meaning as Config.ini's RenameNumCount;
  // DIGITS 3 is stored as 2.
  args.renameNumCount = digits - 1;
  args.renameNumStart = start;
  return true;
}

}  // namespace

bool ParseCliArgs(const std::vector<std::string>& argv, TCliArgs& args, std::string& error) {
  bool endOfOptions = false;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Empty arguments, a lone "-" and everything after "--" are sources.
    if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
      args.sources.push_back(a);
      continue;
    }
    if (a == "--") {
      endOfOptions = true;
      continue;
    }
    // Options with a value take it from the next argument or after "=" (long options).
    std::string name = a, value;
    bool hasValue = false;
    // Only long options take "=VALUE"; "-o=x" is not split and ends as an unknown option. A flag
    // such as "--help=x" matches by its name, and its value is not used.
    if (a.rfind("--", 0) == 0) {
      const size_t eq = a.find('=');
      if (eq != std::string::npos) {
        // The split is at the first '=', so the value itself may contain '='.
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        hasValue = true;
      }
    }
    // An inline value is used if present; otherwise the next argument is consumed, even one that
    // starts with '-'.
    const auto takeValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argv.size()) {
        error = "option " + name + " needs a value";
        return false;
      }
      value = argv[++i];
      return true;
    };
    if (name == "-h" || name == "--help") {
      args.help = true;
    } else if (name == "-r" || name == "--recursive") {
      args.recurse = true;
    } else if (name == "-n" || name == "--dry-run") {
      args.dryRun = true;
    } else if (name == "--keep-names") {
      args.renameIndex = 0;
    } else if (name == "--list") {
      if (!takeValue()) return false;
      // --list may be repeated, and each file is kept in order.
      args.listFiles.push_back(value);
    } else if (name == "-o" || name == "--output") {
      if (!takeValue()) return false;
      args.outputDir = value;
    } else if (name == "-f" || name == "--format") {
      if (!takeValue()) return false;
      const int index = OutputFormatIndex(value);
      if (index < 0) {
        error = "-f \"" + value + "\": unknown output format (try --help for the list)";
        return false;
      }
      args.formatIndex = index;
    } else if (name == "-p" || name == "--preset") {
      if (!takeValue()) return false;
      // Names with '/', and "." or "..", are refused, so a preset can only name an entry directly
      // inside Filters/.
      if (value.empty() || value.find('/') != std::string::npos || value == "." || value == "..") {
        error = "-p \"" + value + "\": not a preset name";
        return false;
      }
      args.preset = value;
      // presetGiven lets the caller tell an explicit -p from the default "Default" when no such
      // preset exists.
      args.presetGiven = true;
    } else if (name == "--params") {
      if (!takeValue()) return false;
      args.paramsFile = value;
    } else if (name == "--data-dir") {
      if (!takeValue()) return false;
      args.dataDir = value;
    } else if (name == "--rename") {
      if (!takeValue() || !ParseRename(value, args, error)) return false;
    } else if (name == "--overwrite") {
      if (!takeValue()) return false;
      // Only the exact lowercase words are accepted.
      if (value == "ask") {
        args.saveIndex = spAsk;
      } else if (value == "overwrite") {
        args.saveIndex = spOverwrite;
      } else if (value == "skip") {
        args.saveIndex = spSkip;
      } else {
        error = "--overwrite \"" + value + "\": expected ask, overwrite or skip";
        return false;
      }
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  // Sources or --list files are needed unless help was asked for; --list alone is enough.
  if (!args.help && args.sources.empty() && args.listFiles.empty()) {
    error = "no source files, folders or --list given";
    return false;
  }
  return true;
}

// kIndent is the column where the option descriptions start, and kWidth is the widest line
// allowed.
std::string CliHelpText() {
  // The items, quoted and wrapped to the width of the option texts.
  constexpr size_t kIndent = 23, kWidth = 99;
  std::string formats;
  size_t column = kIndent;
  // Each item is followed by a comma except the last. An item after the first on a line is
  // preceded by a space, and a new indented line starts when the space plus the item would pass
  // kWidth; the first item, "Original", moves the column from 23 to 34.
  for (size_t i = 0; i < kOutputFormatItems.size(); ++i) {
    std::string piece = "\"" + std::string(kOutputFormatItems[i]) + "\"";
    if (i + 1 < kOutputFormatItems.size()) piece += ",";
    // The first item on a line is never moved to a new line, so an item wider than the line still
    // gets a line of its own.
    if (column > kIndent && column + 1 + piece.size() > kWidth) {
      formats += "\n" + std::string(kIndent, ' ');
      column = kIndent;
    } else if (column > kIndent) {
      formats += ' ';
      ++column;
    }
    formats += piece;
    column += piece.size();
  }
  // The list is spliced in just after the indentation already in the raw string, which is why
  // `column` starts at kIndent.
  return R"(Usage: quillmere-batch [OPTIONS] SOURCE...

Runs a batch like the Start button of Tarnwick Quillmere: reads every source image, applies the
ticked filters of a preset in list order and writes the results into the output folder. Uses the
program's data folder, presets, Format.dat and Config.ini options, and never changes them.

Sources (in this order into the list):
  FILE                 an image file
  FOLDER               the images of a folder, as "Add Folder" finds them
  -r, --recursive      folders also add the images of their subfolders (also on when
                       Config.ini's IncludeSub is 1)
  --list FILE.quib     the entries of an image list file

Output:
  -o, --output DIR     output folder (default: the remembered output folder)
  -f, --format ITEM    output format item (default: Config.ini's Format), one of
                       )" +
         formats + R"(
                       "Original" keeps each source's extension.
  -p, --preset NAME    filter preset in the data folder's Filters/ (default "Default")
  --params FILE        output format parameters from this Format.dat (default: the data
                       folder's Format.dat)
  --data-dir DIR       use another data folder
  --rename PREFIX,DIGITS,START
                       name the outputs PREFIX + a counter of at least DIGITS digits (1 to 5)
                       starting at START, e.g. --rename img,3,7 gives img007, img008, ...
  --keep-names         keep the source names (only the extension changes)
  --overwrite ask|overwrite|skip
                       what to do with an existing output file (default: Config.ini's
                       SaveIndex); "ask" asks on a terminal, and without one skips and says so
  -n, --dry-run        print each output name and the decision; read and write nothing
  -h, --help           show this text

Each entry prints one line: the "Output" cell (the source's file name), the output path and the
"State" cell. On a terminal a progress line shows the count and the time left. Ctrl-C stops after
the current file, like the Stop button; a second Ctrl-C stops at once.

Exit status: 0 when every entry was written or deliberately skipped, 1 when any entry failed or
the run was stopped, 2 for a usage error.

Examples:
  quillmere-batch -o ~/out -f JPG ~/Pictures/holiday
  quillmere-batch -r -p Web --rename web,3,1 --overwrite skip -o /tmp/web ~/Pictures
  quillmere-batch --list week.quib -f PNG --keep-names -n
  quillmere-batch --data-dir ./qm-data --params ./qm-data/Format.dat -f TIF photo.jpg
)";
}
