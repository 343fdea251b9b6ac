// Translating a flat file line by line: the entry of `nuv translate` and of
// the translation benchmark.
#include <istream>
#include <string>

#include "conversion/conversion.h"
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/unwind.h"

namespace nuv::conversion {

LineRun translateLines(const std::string& mappingId, std::istream& in, const LineSink& sink) {
  static mv::CallCell translate, etxt, txt;
  host::Commons& H = host::commons();
  LineRun run;
  mv::Var mapFmt(""), id(mappingId), app(""), appId("");
  std::string line;
  while (std::getline(in, line)) {
    ++run.lines;
    mv::Var input(sink.input ? sink.input(line) : std::move(line)), output(""), err("");
    try {
      mv::call(translate, "NUV.CONDUIT.LINEAR.TRANSLATION", {&mapFmt, &id, &app, &appId, &input, &output, &err});
    } catch (const mv::Unwind& u) {
      // The run goes on with the next line; what the line left behind is
      // not the next line's.
      err = mv::Var(u.what());
      H.ETEXT = mv::Var("");
      H.E = mv::Var("");
    }
    if (err.empty()) {
      if (sink.output) sink.output(run.lines, output);
    } else {
      ++run.failed;
      // Error values become text, those without an error record too.
      mv::call(etxt, "NUV.ETXT", {&err});
      mv::call(txt, "TXT", {&err});
      if (sink.error) sink.error(run.lines, err.str());
    }
    if (sink.progressEvery > 0 && run.lines % sink.progressEvery == 0 && sink.progress) sink.progress(run.lines);
    line.clear();
  }
  return run;
}

}  // namespace nuv::conversion
