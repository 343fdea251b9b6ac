// Translating a flat file line by line: the entry of `nuv translate` and of
// the translation benchmark.
#include <istream>
#include <string>

#include "conversion/conversion.h"
#include "conversion/translation.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/users.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/unwind.h"

namespace nuv::conversion {

std::string translateRefusal(const std::string& mappingId) {
  const std::string user = host::commons().OPERATOR.str();
  mv::File file;
  mv::Var mapping;
  if (!host::openHostFile(kMappingFile, file).ok() || !file.read(mv::Var(mappingId), mapping).ok())
    mapping = mv::Var("");
  const std::string kind = mapping.extract(ncl::kTranslation).str();
  const std::string outApp = mapping.extract(ncl::kOutDictionary).str();
  const std::string ofsApp = mapping.extract(ncl::kOfsDictionary).str();
  std::string application = "NUV.CONDUIT.LINEAR", function = "S", what = "lines";
  if (kind == "DYN.TO.OFS") {
    application = ofsApp;
    function = mapping.extract(ncl::kOfsFunction).empty() ? "I" : mapping.extract(ncl::kOfsFunction).str();
    what = "an OFS message for " + ofsApp;
  } else if (kind == "OFS.TO.DYN") {
    application = ofsApp;
    function = "I";
    what = "a record of " + ofsApp;
  } else if (kind == "CUSTOM" && !outApp.empty()) {
    application = outApp;
    function = "I";
    what = "a record of " + outApp;
  }
  if (host::userMayRun(user, application, function)) return "";
  return "user " + user + " may not run the mapping " + mappingId + ": its output is " + what +
         ", which needs function " + function + " of " +
         (application.empty() ? std::string("an application it does not name") : application) +
         " in the user's rights";
}

LineRun translateLines(const std::string& mappingId, std::istream& in, const LineSink& sink) {
  return translateLines(mappingId, [&](std::string& line) { return static_cast<bool>(std::getline(in, line)); }, sink);
}

LineRun translateLines(const std::string& mappingId, const std::function<bool(std::string& line)>& next,
                       const LineSink& sink) {
  static mv::CallCell translate, etxt, txt;
  host::Commons& H = host::commons();
  LineRun run;
  // The mapping is opened and read by the first line that can, not by every
  // line, for this run only.
  MappingRunScope scope;
  mv::Var mapFmt(""), id(mappingId), app(""), appId("");
  // Kept from line to line, so that their room is: each line starts them
  // empty, as new ones would be.
  mv::Var input(""), output(""), err("");
  auto reset = [](mv::Var& v) {
    v.raw().clear();
    v.touched();
  };
  for (;;) {
    std::string& line = input.raw();
    line.clear();
    if (!next(line)) break;
    ++run.lines;
    if (sink.input) line = sink.input(line);
    input.touched();
    reset(output);
    reset(err);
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
  }
  return run;
}

}  // namespace nuv::conversion
