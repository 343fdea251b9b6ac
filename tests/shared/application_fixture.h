// A signed-on process on a freshly seeded root for the toolkit's shared
// services, with a test application WIDGET whose STANDARD.SELECTION record
// has system, computed, audit and local-reference fields.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/commons.h"
#include "host/session.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/terminal.h"
#include "temp_root.h"

namespace apptest {

// ^ ] \ stand for FM VM SM.
inline mv::Var d(std::string_view text) {
  std::string r(text);
  for (char& c : r) {
    if (c == '^') c = mv::kFieldMark;
    else if (c == ']') c = mv::kValueMark;
    else if (c == '\\') c = mv::kSubValueMark;
  }
  return mv::Var(std::move(r));
}

inline std::string show(const mv::Var& v) {
  std::string r;
  for (char c : v.str()) {
    if (c == mv::kFieldMark) r += '^';
    else if (c == mv::kValueMark) r += ']';
    else if (c == mv::kSubValueMark) r += '\\';
    else if (c == mv::kSegmentMark) r += "<255>";
    else r += c;
  }
  return r;
}

// A STANDARD.SELECTION record from its field lists.
struct SsFields {
  const char* names;    // field 1
  const char* types;    // field 2
  const char* numbers;  // field 3
  const char* userNames = "";      // field 15
  const char* userTypes = "";      // field 16
  const char* userPlaces = "";     // field 17
};

inline mv::Var ssRecord(const SsFields& s) {
  mv::Var r("");
  r.replace(1, d(s.names));
  r.replace(2, d(s.types));
  r.replace(3, d(s.numbers));
  r.replace(15, d(s.userNames));
  r.replace(16, d(s.userTypes));
  r.replace(17, d(s.userPlaces));
  return r;
}

// WIDGET: fields 1 NAME, 2 STREET, 4 AMOUNT, 5 LOCAL.REF, 6-8 audit fields;
// field 3 is numbered by no system field; DESCR is computed.
inline const SsFields kWidget = {
    "WIDGET.ID]NAME]STREET]AMOUNT]LOCAL.REF]DESCR]RECORD.STATUS]CURR.NO]INPUTTER",
    "D]D]D]D]D]I]D]D]D",
    "0]1]2]4]5]@RECORD<1>:\"-\":@RECORD<4>]6]7]8",
    "COLOUR.CODE]SHADE.OF.GREY]PLAIN.NO]TAG]BAD.POS",
    "D]D]D]I]D",
    "LOCAL.REF<1,1>]LOCAL.REF<1,2>]3]@ID:\"!\"]LOCAL.REF<1,X>"};

class SignedOn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    mv::resetProcessState();
    root_.enter();
    term = mv::useHeadlessTerminal();
    host::setDefaultUser("INPUTTER");
    host::SignOnRequest request;
    request.terminal = "7";
    host::Status s = host::signOn(request);
    ASSERT_TRUE(s.ok()) << s.error;
    H = &host::commons();
    writeRecord("F.STANDARD.SELECTION", "WIDGET", ssRecord(kWidget));
  }
  void TearDown() override { mv::resetProcessState(); }

  static void writeRecord(const std::string& file, const std::string& id, const mv::Var& rec) {
    mv::File f;
    ASSERT_TRUE(mv::openFile(file, f).ok()) << file;
    ASSERT_TRUE(f.write(mv::Var(id), rec).ok()) << file << " " << id;
  }
  static void deleteRecord(const std::string& file, const std::string& id) {
    mv::File f;
    ASSERT_TRUE(mv::openFile(file, f).ok()) << file;
    ASSERT_TRUE(f.remove(mv::Var(id)).ok()) << file << " " << id;
  }

  // CALL NAME(args...) and a function's result.
  static void call(const std::string& name, std::vector<mv::Var*> args) { mv::call(name, std::move(args)); }
  static mv::Var callFunction(const std::string& name, std::vector<mv::Var*> args) {
    return mv::callFunction(name, std::move(args));
  }

  testsupport::TempRoot root_;
  std::shared_ptr<mv::HeadlessTerminal> term;
  host::Commons* H = nullptr;
};

}  // namespace apptest
