// The work of a batch run on one file, done on a hidden image view: read, filter chain, layer
// merge, write.
#pragma once

#include <string>

#include "core/batch_run.h"
#include "core/filter_chain.h"
#include "image/ie_types.h"
#include "io/io_params_vals.h"

/// Makes one image view per file and destroys it after the file, so memory holds one source
/// image at a time. The view's background is the button face, a new view's default.
class TBatchViewWork : public TBatchFileWork {
 public:
  /// `effectParamsFile`: the file each view loads its effect parameters from ("" keeps a new
  /// view's defaults). `outputParams` replace what reading put into the view's parameters.
  TBatchViewWork(TFilterChainInputs chain, const TIOParamsVals& outputParams,
                 std::string effectParamsFile);

  TBatchFileResult ProcessFile(const std::string& sourcePath, const std::string& writePath,
                               std::string& message) override;

  /// Receives the progress (0..100) of every operation, reading and writing.
  TIEProgressEvent OnProgress;

 private:
  TFilterChainInputs m_chain;
  const TIOParamsVals& m_outputParams;
  std::string m_effectParamsFile;
};

/// True when this build has a writer for the extension (".png"; any case).
bool HasWriterFor(const std::string& extension);
