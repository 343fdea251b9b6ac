// A main that writes its record itself tells the template: the stay's
// report counts the record as written, or as validated while the input
// source only validates.
#include <gtest/gtest.h>

#include <optional>

#include "host/input_source.h"
#include "host/template.h"
#include "signed_on_fixture.h"

namespace {

class Source : public host::InputSource {
 public:
  explicit Source(bool validate) : validate_(validate) {}
  bool ofsMode() const override { return true; }
  std::optional<host::InputEvent> next() override { return std::nullopt; }
  bool validateOnly() const override { return validate_; }

 private:
  bool validate_;
};

class RecordNote : public testsupport::HostTest {};

TEST_F(RecordNote, CountsAsWrittenOrValidatedByTheSource) {
  for (bool validate : {false, true}) {
    Source source(validate);
    host::InputSourceScope scope(&source);
    EXPECT_EQ(host::writesOnlyValidate(), validate);
    host::noteRecordWritten(mv::Var("JOB"), mv::Var("RECORD"));
    const host::StayReport& report = host::currentStayReport();
    ASSERT_FALSE(report.records.empty());
    EXPECT_EQ(report.records.back().kind,
              validate ? host::RecordEvent::Kind::Validated : host::RecordEvent::Kind::Authorised);
    EXPECT_EQ(report.records.back().id, "JOB");
    EXPECT_TRUE(report.wrote());
  }
}

}  // namespace
