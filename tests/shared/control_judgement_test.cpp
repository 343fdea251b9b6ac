// The control-field table's pure parts: which fields a change changes, and
// the one judgement's verdict for each stage, actor and moment. The routes
// that call it are walked end to end in tests/tools/control_fields_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/apps.h"
#include "host/control_fields.h"
#include "host/host_files.h"
#include "host/users.h"
#include "toolkit_app_fixture.h"

namespace {

using host::ChangeToJudge;
using host::Moment;
using host::NauFile;
using host::RecordImage;
using host::Verdict;
using mv::Var;
using testsupport::marks;

// Each helper below turns the field names the rows use into the numbers of the application's
// layout, so every table names fields and never positions. A name the layout lacks gives 0, which
// record() reports as a failure.
class ControlJudgement : public toolkittest::ConfigTest {
 protected:
  // The field's number in the application's layout.
  static long fieldNo(const std::string& application, const std::string& name) {
    // The layout is looked up by application name on every call; nothing here caches it.
    host::Layout l;
    // A missing layout gives 0, the same answer as an unknown name, so a caller cannot tell the
    // two apart.
    if (!host::layoutOf(application, l)) return 0;
    // Layout entries count from 1, the same as record fields, so n runs up to and including
    // F.size(). If a name were listed twice, the first match would win.
    for (std::size_t n = 1; n <= l.F.size(); ++n)
      if (host::plainFieldName(l.F(n)) == name) return static_cast<long>(n);
    return 0;
  }
  // The number of one of its audit fields (the layout names none of them).
  static long auditNo(const std::string& application, host::Audit which) {
    host::Layout l;
    // The audit block's numbers come from the layout's V part through auditField, not from F. With
    // no layout the answer is 0.
    return host::layoutOf(application, l) ? host::auditField(l.V, which) : 0;
  }
  // A record of the application with the named fields set (marks as ^ ] \).
  static Var record(const std::string& application, const std::vector<std::pair<std::string, std::string>>& fields) {
    // The record starts empty, and only the named fields are filled. Every other field stays as
    // the empty record leaves it.
    Var r("");
    for (const auto& [name, value] : fields) {
      const long n = fieldNo(application, name);
      // An unknown name fails the test here, but the loop goes on, so one run reports every bad
      // name in a row.
      EXPECT_GT(n, 0) << application << " " << name;
      r.replace(n, marks(value));
    }
    return r;
  }
  // The names changedControlFields reports are returned in its own order, so rows must list
  // expected fields in that order. The id defaults to X1 because most applications ignore it.
  // VERSION rows pass one, since the id decides whether a version is the toolkit's.
  static std::vector<std::string> changed(const std::string& application, const RecordImage& before,
                                          const RecordImage& after, const std::string& id = "X1") {
    std::vector<std::string> out;
    // Only each change's field is kept, so the tables compare field names and their order and
    // nothing else a ControlChange carries.
    for (const host::ControlChange& c : host::changedControlFields(application, before, after, Var(id)))
      out.push_back(c.field);
    return out;
  }
};

using Fields = std::vector<std::string>;
// A RecordImage with no value is a record absent on that side. kNone as before means a record
// being created, and kNone as after means one being deleted.
const RecordImage kNone = std::nullopt;

TEST_F(ControlJudgement, ARecordThatAppearsOrDisappearsIsAChange) {
  // An empty record still counts as present: for EB.API, creating or deleting it is reported as
  // "*".
  const Var empty("");
  // A one-field record used wherever any non-empty content will do.
  const Var api = marks("A ROUTINE");
  // INPUT.RTN is the VERSION field the table watches. A record holding it counts as a change when
  // it appears or disappears.
  const Var version = record("VERSION", {{"INPUT.RTN", "V.CHECK"}});
  // RECORDS.PER.PAGE is not watched, so a VERSION record holding only it changes nothing.
  const Var plain = record("VERSION", {{"RECORDS.PER.PAGE", "1"}});
  host::Layout user;
  ASSERT_TRUE(host::layoutOf("USER", user));
  Var audited = marks("U");
  audited.replace(static_cast<long>(user.V.toInt()), Var("1"));
  // DESCRIPTION is watched only for the toolkit's own versions, as the ",NUV" rows show.
  const Var described = record("VERSION", {{"DESCRIPTION", "MINE"}});
  // In expect, "*" stands for the whole record and "@ID" for the record's id. An empty list means
  // no control change. The rows trace this: for EB.API, PGM.FILE and FILE.CONTROL, any difference
  // is "*". For USER, a difference only in the audit block is none. A VERSION id counts as the
  // toolkit's only when it is two parts ending ",NUV", so "X,NUV,CP" does not.
  const struct {
    const char* name;
    const char* application;
    RecordImage before, after;
    Fields expect;
    // The default id lets most rows leave it out. Only the VERSION rows, whose id decides the
    // outcome, give one.
    std::string id = "X1";
  } rows[] = {
      {"an empty record created", "EB.API", kNone, empty, {"*"}},
      {"an empty record deleted", "EB.API", empty, kNone, {"*"}},
      {"a record created with data", "PGM.FILE", kNone, api, {"*"}},
      {"a record changed", "FILE.CONTROL", api, marks("ANOTHER"), {"*"}},
      {"a record kept", "EB.API", api, api, {}},
      {"only its audit block differs", "USER", marks("U^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^1"),
       marks("U"), {}},
      {"a routine field appears with its record", "VERSION", kNone, version, {"INPUT.RTN"}},
      {"a routine field disappears with its record", "VERSION", version, kNone, {"INPUT.RTN"}},
      {"a record appears without the field", "VERSION", kNone, plain, {}},
      {"a record named by its routine appears", "MAINLINE.CONTROL", kNone, empty, {"@ID"}},
      {"... and is changed", "MAINLINE.CONTROL", empty, marks("X"), {}},
      {"no record either side", "EB.API", kNone, kNone, {}},
      {"an application outside the table", "HOST.TEST", kNone, api, {}},
      // The toolkit's own versions: every field counts, and the record itself.
      {"a toolkit version's description", "VERSION", plain, described, {"*"}, "VERSION,NUV"},
      {"a toolkit version reversed", "VERSION", plain, kNone, {"*"}, "BATCH,NUV"},
      {"another version's description", "VERSION", plain, described, {}, "VERSION,CP"},
      {"a version whose id only holds the ending", "VERSION", plain, described, {}, "X,NUV,CP"},
      // A source's kind and its batch stage's list, at any position.
      {"a source's kind", "OFS.SOURCE", record("OFS.SOURCE", {{"SOURCE.TYPE", "ORVANE"}}),
       record("OFS.SOURCE", {{"SOURCE.TYPE", "SESSION"}}), {"SOURCE.TYPE"}},
      {"a definition listed second", "OFS.SOURCE", record("OFS.SOURCE", {{"LOCAL.REF", "A"}}),
       record("OFS.SOURCE", {{"LOCAL.REF", "A]B"}}), {"LOCAL.REF"}},
      {"a source's description", "OFS.SOURCE", record("OFS.SOURCE", {{"DESCRIPTION", "A"}}),
       record("OFS.SOURCE", {{"DESCRIPTION", "B"}}), {}},
  };
  // row.name is streamed into each failure, so a failing row is named in the output.
  for (const auto& row : rows)
    EXPECT_EQ(changed(row.application, row.before, row.after, row.id), row.expect) << row.name;
}

TEST_F(ControlJudgement, AConversionNamesItsRoutineThroughItsParameter) {
  // Within CONV.FUNC and CONV.PARAM, sub-values pair by position. In "ICONV\\API" with
  // "MD2\\SITE.CONV", the API function's parameter is SITE.CONV.
  const auto mapping = [&](const std::string& funcs, const std::string& params) {
    return record("NUV.CONDUIT.LINEAR", {{"CONV.FUNC", funcs}, {"CONV.PARAM", params}});
  };
  // Every reported change is named CONV.FUNC, even when only CONV.PARAM differs, as in "an API
  // routine renamed". A parameter beside ICONV, which names no routine, is not watched: MD2 to MD3
  // is no change.
  const struct {
    const char* name;
    Var before, after;
    Fields expect;
  } rows[] = {
      {"an API routine named", mapping("ICONV", "MD2"), mapping("ICONV\\API", "MD2\\SITE.CONV"), {"CONV.FUNC"}},
      {"an API routine renamed", mapping("API", "A"), mapping("API", "B"), {"CONV.FUNC"}},
      {"an IN2 type check named", mapping("", ""), mapping("IN2", "IN2WQ.FILEPATH&&DELETE"), {"CONV.FUNC"}},
      {"an IN2 definition's action changed", mapping("IN2", "IN2WQ.FILEPATH&&CHECK"),
       mapping("IN2", "IN2WQ.FILEPATH&&DELETE"), {"CONV.FUNC"}},
      {"a conversion naming no routine", mapping("ICONV", "MD2"), mapping("ICONV", "MD3"), {}},
  };
  // All rows share one application and the default id.
  for (const auto& row : rows) EXPECT_EQ(changed("NUV.CONDUIT.LINEAR", row.before, row.after), row.expect) << row.name;
}

TEST_F(ControlJudgement, AClearingJobThatGainsAFileIsAChange) {
  // Values of JOB.NAME and DATA pair by position: job i's files are DATA value i, separated by
  // sub-value marks.
  const auto batch = [&](const std::string& jobs, const std::string& data) {
    return record("BATCH", {{"JOB.NAME", jobs}, {"DATA", data}});
  };
  // The clearing job with two files, which the rows below change.
  const Var live = batch("WQ.CLEAR.FILE", "F.A\\F.B");
  // A clearing job's files compare as a set that may only shrink. Reordering (A,B to B,A) or
  // dropping F.A is no change. Adding F.VERSION, or swapping F.B for it, reports DATA. A brand-new
  // record reports both fields, and a second value whose job is not a clearing one (SITE.JOB) is
  // ignored.
  const struct {
    const char* name;
    RecordImage before;
    Var after;
    Fields expect;
  } rows[] = {
      {"a new record", kNone, live, {"JOB.NAME", "DATA"}},
      {"its files reordered", live, batch("WQ.CLEAR.FILE", "F.B\\F.A"), {}},
      {"a file removed", live, batch("WQ.CLEAR.FILE", "F.B"), {}},
      {"a file added", live, batch("WQ.CLEAR.FILE", "F.B\\F.A\\F.VERSION"), {"DATA"}},
      {"a file swapped", live, batch("WQ.CLEAR.FILE", "F.A\\F.VERSION"), {"DATA"}},
      {"another clearing job's file", batch("WQ.CLEAR.FILE]SITE.JOB", "F.A\\F.B]X"),
       batch("WQ.CLEAR.FILE]WQ.CLEAR.FLAT.FILE", "F.A\\F.B]F.VERSION"), {"JOB.NAME", "DATA"}},
      {"another job's data", batch("WQ.CLEAR.FILE]SITE.JOB", "F.A\\F.B]X"),
       batch("WQ.CLEAR.FILE]SITE.JOB", "F.A\\F.B]F.VERSION"), {}},
  };
  // Every row is judged against BATCH with the default id.
  for (const auto& row : rows) EXPECT_EQ(changed("BATCH", row.before, row.after), row.expect) << row.name;
}

TEST_F(ControlJudgement, TheVerdictForEachStageActorAndMoment) {
  // A clearing job with one file. Against no live record, this makes a control change in JOB.NAME
  // and DATA.
  const Var job = record("BATCH", {{"JOB.NAME", "WQ.CLEAR.FILE"}, {"DATA", "F.A"}});
  const Var api = marks("A ROUTINE");
  // Every judgement starts here, with id X1 and, by default, a kept unauthorised file to wait in.
  // Rows with no $NAU file pass NauFile::None, and rows where FILE.CONTROL cannot be read pass
  // NauFile::Unreadable.
  const auto change = [](const char* application, Moment moment, const char* user, bool shell, RecordImage live,
                         RecordImage after, NauFile nau = NauFile::Kept) {
    ChangeToJudge c;
    c.application = application;
    c.moment = moment;
    c.user = Var(user);
    c.shell = shell;
    c.id = Var("X1");
    c.live = std::move(live);
    c.after = std::move(after);
    c.nau = nau;
    return c;
  };
  // A waiting BATCH change stamped by its inputters (value 1 the last).
  const auto stamped = [&](Var rec, const std::string& inputters) {
    // The INPUTTER audit field's number comes from auditNo, since the layout names no audit field.
    rec.replace(auditNo("BATCH", host::Audit::Inputter), marks(inputters));
    return rec;
  };
  // An authorisation of the job record that is not yet live: the waiting record is the job stamped
  // with the given inputters, and after is the same job.
  const auto authorising = [&](const char* user, bool shell, const std::string& inputters) {
    ChangeToJudge c = change("BATCH", Moment::Authorisation, user, shell, kNone, job);
    // Only waiting carries the stamps. after stays the unstamped job, so it differs from waiting
    // in the audit block alone.
    c.waiting = stamped(job, inputters);
    return c;
  };
  // waiting is never set here. The row expects a refusal with the not-own text even for a shell
  // user.
  ChangeToJudge noWaiting = change("BATCH", Moment::Authorisation, "INPUTTER", true, kNone, job);
  ChangeToJudge unstamped = authorising("INPUTTER", true, "");  // a restored record with no inputter stamp
  // A user without the shell at input, whose change still takes because the toolkit made the
  // request.
  ChangeToJudge toolkit = change("BATCH", Moment::Input, "AUTHORISER", false, kNone, job);
  toolkit.toolkitRequest = true;
  // A change already written, with no stage to wait in, is refused even though the same change
  // would otherwise wait.
  ChangeToJudge writtenNow = change("BATCH", Moment::Input, "AUTHORISER", false, kNone, job);
  writtenNow.writtenNow = true;
  // Expected texts, compared after readable(). Most rows prefix them with the field, "*" or the id
  // and " - ".
  const std::string onlyShell = "ONLY A USER WITH COMMAND.SHELL MAY CHANGE IT";
  const std::string notOwn = "ONLY A USER WHO DID NOT INPUT THE CHANGE MAY AUTHORISE IT";
  const std::string waitsText = "WAITS FOR A USER OTHER THAN AUTHORISER TO AUTHORISE IT";
  const std::string noApplication = "ONLY A USER WITH COMMAND.SHELL MAY RELEASE INTO A FILE THAT IS NO APPLICATION'S";
  // A restore with no $NAU file, told through packForm how the pack names the file. The object row
  // passes the id "$OBJ".
  const auto packed = [&](const char* application, const char* user, bool shell, host::PackForm form,
                          const char* id = "X1") {
    ChangeToJudge c = change(application, Moment::Restore, user, shell, kNone, api, NauFile::None);
    c.packForm = form;
    c.id = Var(id);
    return c;
  };
  // text is empty wherever the verdict carries no message, as most Take and Wait rows do.
  const struct {
    const char* name;
    ChangeToJudge change;
    Verdict verdict;
    std::string text;
  } rows[] = {
      // Input.
      {"unauthorised stage, without the shell", change("BATCH", Moment::Input, "AUTHORISER", false, kNone, job),
       Verdict::Wait, ""},
      {"unauthorised stage, with the shell", change("BATCH", Moment::Input, "INPUTTER", true, kNone, job),
       Verdict::Take, ""},
      {"no \"$NAU\" file to wait in", change("BATCH", Moment::Input, "AUTHORISER", false, kNone, job, NauFile::None),
       Verdict::Refuse, "JOB.NAME - " + onlyShell},
      {"FILE.CONTROL unreadable",
       change("BATCH", Moment::Input, "AUTHORISER", false, kNone, job, NauFile::Unreadable), Verdict::Refuse,
       "JOB.NAME - " + onlyShell},
      {"written now, with no stage to wait in", writtenNow, Verdict::Refuse,
       "X1 - THE CHANGE MUST WAIT FOR ANOTHER USER TO AUTHORISE IT"},
      {"nothing changed", change("BATCH", Moment::Input, "AUTHORISER", false, job, job), Verdict::Take, ""},
      {"the toolkit's own request", toolkit, Verdict::Take, ""},
      {"live only, an empty record created",
       change("EB.API", Moment::Input, "AUTHORISER", false, kNone, Var(""), NauFile::None), Verdict::Refuse,
       "* - " + onlyShell},
      {"live only, a record deleted", change("EB.API", Moment::Input, "AUTHORISER", false, api, kNone, NauFile::None),
       Verdict::Refuse, "* - " + onlyShell},
      {"live only, with the shell", change("EB.API", Moment::Input, "INPUTTER", true, kNone, api, NauFile::None),
       Verdict::Take, ""},
      {"written at once, a routine the operator may not run",
       change("EB.PHANTOM", Moment::Input, "AUTHORISER", false, kNone,
              record("EB.PHANTOM", {{"ROUTINE", "GSEARCH"}})),
       Verdict::Refuse, std::string(host::kRoutineNeedsCommandShell) + "^GSEARCH"},
      {"a path check, whose action a conversion never takes",
       change("NUV.CONDUIT.LINEAR", Moment::Input, "AUTHORISER", false, kNone,
              record("NUV.CONDUIT.LINEAR", {{"CONV.FUNC", "IN2"}, {"CONV.PARAM", "IN2WQ.FILEPATH&&DELETE"}})),
       Verdict::Wait, ""},
      {"an IN2 conversion naming a routine that is no input check",
       change("NUV.CONDUIT.LINEAR", Moment::Input, "AUTHORISER", false, kNone,
              record("NUV.CONDUIT.LINEAR", {{"CONV.FUNC", "IN2"}, {"CONV.PARAM", "GSEARCH"}})),
       Verdict::Refuse, "CONV.FUNC - ROUTINE GSEARCH MAY BE NAMED ONLY BY A USER WITH COMMAND.SHELL"},
      {"an input check that changes nothing",
       change("NUV.CONDUIT.LINEAR", Moment::Input, "AUTHORISER", false, kNone,
              record("NUV.CONDUIT.LINEAR", {{"CONV.FUNC", "IN2"}, {"CONV.PARAM", "IN2D"}})),
       Verdict::Wait, ""},
      // Authorisation.
      {"by its inputter", authorising("AUTHORISER", false, "1_AUTHORISER"), Verdict::Refuse, "JOB.NAME - " + notOwn},
      {"by another user", authorising("INPUTTER", true, "1_AUTHORISER"), Verdict::Take, ""},
      {"a shell user's own change", authorising("INPUTTER", true, "1_INPUTTER"), Verdict::Take, ""},
      {"no waiting change", noWaiting, Verdict::Refuse, "JOB.NAME - " + notOwn},
      {"a waiting change no inputter stamped", unstamped, Verdict::Take, ""},
      // What the version's routine changed of the waiting record is the
      // authoriser's own input.
      {"a routine's change, without the shell",
       [&] {
         // AUTHORISER input this waiting change and is now authorising it without the shell.
         ChangeToJudge c = authorising("AUTHORISER", false, "1_AUTHORISER");
         // The waiting record holds SITE.JOB and after holds F.READ, so the difference between
         // them lands on JOB.NAME. The refusal names the shell rule, not the not-own rule.
         c.waiting = stamped(record("BATCH", {{"JOB.NAME", "SITE.JOB"}}), "1_AUTHORISER");
         c.after = record("BATCH", {{"JOB.NAME", "F.READ"}});
         return c;
       }(),
       Verdict::Refuse, "JOB.NAME - " + onlyShell},
      {"a routine's change, with the shell",
       [&] {
         // A shell user who did not stamp the change authorises it, and after again differs from
         // waiting.
         ChangeToJudge c = authorising("INPUTTER", true, "1_AUTHORISER");
         // F.READ replaces the waiting job, but the shell lets the routine's change through, so
         // the row takes.
         c.after = record("BATCH", {{"JOB.NAME", "F.READ"}});
         return c;
       }(),
       Verdict::Take, ""},
      // A record that grants rights: four eyes for everyone, nobody on their own record.
      {"a user record, with the shell", change("USER", Moment::Input, "INPUTTER", true, kNone, api), Verdict::Wait,
       ""},
      {"a user record, by the toolkit's own request",
       [&] {
         // live and after are the same, and the toolkit made the request. For BATCH that would
         // take; a USER record still waits.
         ChangeToJudge c = change("USER", Moment::Input, "INPUTTER", true, api, api);
         c.toolkitRequest = true;
         return c;
       }(),
       Verdict::Wait, ""},
      {"one's own user record",
       [&] {
         ChangeToJudge c = change("USER", Moment::Input, "INPUTTER", true, kNone, api);
         // The id equals the acting user's name, which is refused whatever the shell.
         c.id = Var("INPUTTER");
         return c;
       }(),
       Verdict::Refuse, "INPUTTER - NOBODY MAY CHANGE THEIR OWN USER RECORD"},
      {"a user record with nowhere to wait",
       change("USER", Moment::Input, "INPUTTER", true, kNone, api, NauFile::None), Verdict::Refuse,
       "X1 - NO UNAUTHORISED FILE FOR THE CHANGE TO WAIT IN"},
      {"a user record written now",
       [&] {
         ChangeToJudge c = change("USER", Moment::Input, "INPUTTER", true, kNone, api);
         // Written at once, a USER change is refused with the same text as a BATCH one.
         c.writtenNow = true;
         return c;
       }(),
       Verdict::Refuse, "X1 - THE CHANGE MUST WAIT FOR ANOTHER USER TO AUTHORISE IT"},
      {"a user record authorised by a user any of whose stamps it holds",
       [&] {
         // INPUTTER authorises a USER change whose waiting record holds stamps by AUTHORISER and
         // by INPUTTER.
         ChangeToJudge c = change("USER", Moment::Authorisation, "INPUTTER", true, api, api);
         Var waiting = api;
         waiting.replace(auditNo("USER", host::Audit::Inputter), marks("1_AUTHORISER]1_INPUTTER"));
         Var live = api;
         // The live record holds INPUTTER's stamp too. For BATCH that stamp would not count, but
         // for USER every stamp counts, so INPUTTER is refused.
         live.replace(auditNo("USER", host::Audit::Inputter), marks("1_INPUTTER"));
         c.live = live;
         c.waiting = waiting;
         return c;
       }(),
       Verdict::Refuse, "X1 - " + notOwn},
      {"a user record authorised by another user",
       [&] {
         // No live record, and only INPUTTER stamped the waiting change, so AUTHORISER may take it
         // without the shell.
         ChangeToJudge c = change("USER", Moment::Authorisation, "AUTHORISER", false, kNone, api);
         Var waiting = api;
         waiting.replace(auditNo("USER", host::Audit::Inputter), marks("1_INPUTTER"));
         c.waiting = waiting;
         return c;
       }(),
       Verdict::Take, ""},
      {"a user record with no waiting change", change("USER", Moment::Authorisation, "AUTHORISER", false, kNone, api),
       Verdict::Refuse, "X1 - " + notOwn},
      // A release's restore.
      {"the VOC, even with the shell", change("VOC", Moment::Restore, "INPUTTER", true, kNone, api), Verdict::Refuse,
       "A PACK NAMES A FILE ONLY BY ITS APPLICATION OR PROGRAM FILE"},
      {"a stage file", change("USER$NAU", Moment::Restore, "INPUTTER", true, kNone, api), Verdict::Refuse,
       "A PACK NAMES A FILE ONLY BY ITS APPLICATION OR PROGRAM FILE"},
      {"the account's settings", change("NUV.SETTINGS", Moment::Restore, "INPUTTER", true, kNone, api),
       Verdict::Refuse, "THE ACCOUNT'S OWN SETTINGS ARE NO FILE OF A PACK"},
      {"the sign-on names", change("USER.SIGN.ON.NAME", Moment::Restore, "INPUTTER", true, kNone, api),
       Verdict::Refuse, "SIGN-ON NAMES ARE NO FILE OF A PACK"},
      {"the counters", change("LOCKING", Moment::Restore, "INPUTTER", true, kNone, api), Verdict::Refuse,
       "THE INSTALLATION'S COUNTERS ARE NO FILE OF A PACK"},
      {"a host file without the shell", change("USER", Moment::Restore, "AUTHORISER", false, kNone, api),
       Verdict::Refuse, "A RECORD OF THE HOST'S OWN FILES NEEDS COMMAND.SHELL TO RELEASE"},
      {"a host file with the shell", change("USER", Moment::Restore, "INPUTTER", true, kNone, api), Verdict::Take, ""},
      {"the OFS queue", change("NUV.QUASI.REALTIME.OFS.Q", Moment::Restore, "AUTHORISER", false, kNone, api),
       Verdict::Refuse, "A QUEUED REQUEST NEEDS COMMAND.SHELL TO RELEASE"},
      {"live only", change("EB.API", Moment::Restore, "AUTHORISER", false, kNone, api, NauFile::None),
       Verdict::Refuse, "ITS CONTROL FIELDS NEED COMMAND.SHELL TO CHANGE"},
      {"a change that will wait", change("BATCH", Moment::Restore, "AUTHORISER", false, kNone, job), Verdict::Wait,
       ""},
      {"a change with nowhere to wait",
       change("BATCH", Moment::Restore, "AUTHORISER", false, kNone, job, NauFile::None), Verdict::Refuse,
       "JOB.NAME WOULD CHANGE WITHOUT WAITING FOR ANOTHER USER"},
      {"FILE.CONTROL unreadable at a restore",
       change("HOST.TEST", Moment::Restore, "INPUTTER", true, kNone, api, NauFile::Unreadable), Verdict::Refuse,
       "ITS FILE.CONTROL RECORD CANNOT BE READ"},
      {"an application outside the table", change("HOST.TEST", Moment::Restore, "AUTHORISER", false, kNone, api),
       Verdict::Take, ""},
      // ... told the form the pack names the file in.
      {"an object, even with the shell", packed("WQ.BP", "INPUTTER", true, host::PackForm::Program, "$OBJ"),
       Verdict::Refuse, "AN OBJECT TRAVELS ONLY AS A PROGRAM OF THE PACKAGE"},
      {"a program with the shell", packed("WQ.BP", "INPUTTER", true, host::PackForm::Program), Verdict::Take, ""},
      {"a program without the shell", packed("WQ.BP", "AUTHORISER", false, host::PackForm::Program),
       Verdict::Refuse, noApplication},
      {"a data file without the shell", packed("NUV.OFS.IN", "AUTHORISER", false, host::PackForm::DataFile),
       Verdict::Refuse, noApplication},
      {"a name that opens nowhere, without the shell",
       packed("NO.SUCH.FILE", "AUTHORISER", false, host::PackForm::Unopened), Verdict::Refuse, noApplication},
      {"a data file with the shell", packed("NUV.OFS.IN", "INPUTTER", true, host::PackForm::DataFile), Verdict::Take,
       ""},
      // AUTH.DL.RESTORE.
      {"a user record, even with the shell", change("USER", Moment::AuthRestore, "AUTHORISER", true, kNone, api),
       Verdict::Wait, waitsText},
      {"a control change without the shell", change("BATCH", Moment::AuthRestore, "AUTHORISER", false, kNone, job),
       Verdict::Wait, waitsText},
      {"a control change with the shell", change("BATCH", Moment::AuthRestore, "INPUTTER", true, kNone, job),
       Verdict::Take, ""},
      {"no control change", change("BATCH", Moment::AuthRestore, "AUTHORISER", false, job, job), Verdict::Take, ""},
  };
  // Each row gets one judgement. Both verdict and text must match, with readable() making the
  // text's marks comparable.
  for (const auto& row : rows) {
    // The judgement is called with the row's own ChangeToJudge, including its moment.
    const host::Judgement j = host::judgeChange(row.change);
    EXPECT_EQ(j.verdict, row.verdict) << row.name;
    EXPECT_EQ(testsupport::readable(j.text), row.text) << row.name;
  }
}

// A waiting change's inputters are the INPUTTER stamps of the waiting record
// that the live record does not hold, and always its value 1 (the last
// input); a reversal waits as the live record going. A record that grants
// rights counts every stamp (the rows above).
TEST_F(ControlJudgement, AWaitingChangesInputtersAreTheStampsTheLiveRecordDoesNotHold) {
  // Both audit numbers come from BATCH's layout once, for every row below.
  const long inputterField = auditNo("BATCH", host::Audit::Inputter);
  const long statusField = auditNo("BATCH", host::Audit::RecordStatus);
  // status is written only when given, so the live records keep the status field as record()
  // leaves it.
  const auto batch = [&](const std::string& data, const std::string& inputters, const std::string& status = "") {
    Var r = record("BATCH", {{"JOB.NAME", "WQ.CLEAR.FILE"}, {"DATA", data}});
    r.replace(inputterField, marks(inputters));
    if (!status.empty()) r.replace(statusField, Var(status));
    return r;
  };
  // INPUTTER input the live batch once; AUTHORISER authorised it.
  const Var live = batch("F.A", "1_INPUTTER");
  // AUTHORISER's new input sits in value 1, and INPUTTER's stamp is kept from live. With INAU
  // status, the files gain F.B.
  const Var gained = batch("F.A\\F.B", "1_AUTHORISER]1_INPUTTER", "INAU");
  // AUTHORISER's reversal (RNAU) of the same data. It waits as the live record going, so the stamp
  // trace below still applies.
  const Var reversed = batch("F.A", "1_AUTHORISER]1_INPUTTER", "RNAU");
  // Both stamps are INPUTTER's: a shell user reversing and then authorising their own record.
  const Var reversedByInputter = batch("F.A", "1_INPUTTER]1_INPUTTER", "RNAU");
  // A BATCH record holding only BATCH.STAGE, which carries no control value.
  const Var noJob = record("BATCH", {{"BATCH.STAGE", "D"}});
  Var noJobReversed = noJob;
  noJobReversed.replace(inputterField, Var("1_AUTHORISER"));
  noJobReversed.replace(statusField, Var("RNAU"));
  // Traced for gained: the waiting stamps {1_AUTHORISER, 1_INPUTTER} minus the live {1_INPUTTER}
  // leave 1_AUTHORISER, and value 1 is 1_AUTHORISER as well. So INPUTTER takes and AUTHORISER is
  // refused. Where live already holds 1_AUTHORISER, value 1 still names AUTHORISER, who is
  // refused.
  const struct {
    const char* name;
    RecordImage live;
    Var waiting;
    const char* user;
    bool shell;
    Verdict verdict;
  } rows[] = {
      {"AUTHORISER's change, authorised by INPUTTER, whose stamp is kept", live, gained, "INPUTTER", true,
       Verdict::Take},
      {"... by AUTHORISER", live, gained, "AUTHORISER", false, Verdict::Refuse},
      {"AUTHORISER's reversal, authorised by INPUTTER", live, reversed, "INPUTTER", true, Verdict::Take},
      {"... by AUTHORISER", live, reversed, "AUTHORISER", false, Verdict::Refuse},
      {"a stamp the live record holds too, input again: value 1 counts", batch("F.A", "1_AUTHORISER"),
       batch("F.A\\F.B", "1_AUTHORISER]1_AUTHORISER", "INAU"), "AUTHORISER", false, Verdict::Refuse},
      {"inputters not kept: value 1 counts", batch("F.A", "1_AUTHORISER"), batch("F.A\\F.B", "1_AUTHORISER", "INAU"),
       "AUTHORISER", false, Verdict::Refuse},
      {"a reversal by a shell user, authorised by that user", live, reversedByInputter, "INPUTTER", true,
       Verdict::Take},
      {"a reversal of a record that holds no control value", noJob, noJobReversed, "AUTHORISER", false,
       Verdict::Take},
  };
  // Each row is judged as a BATCH authorisation with a kept unauthorised file. Only live, waiting,
  // user and shell vary.
  for (const auto& row : rows) {
    ChangeToJudge c;
    c.application = "BATCH";
    c.moment = Moment::Authorisation;
    c.user = Var(row.user);
    c.shell = row.shell;
    c.id = Var("X1");
    c.live = row.live;
    c.waiting = row.waiting;
    c.after = row.waiting;  // R.NEW as the waiting record holds it
    // A kept $NAU file, so nothing here turns on having nowhere to wait.
    c.nau = NauFile::Kept;
    const host::Judgement j = host::judgeChange(c);
    // The judgement's text is added to any failure so a wrong verdict shows its reason.
    EXPECT_EQ(j.verdict, row.verdict) << row.name << " " << testsupport::readable(j.text);
  }
}

// Whether a pack may write a file is the row's own column: every host file
// (host/host_files.h) travels only with the shell or never, as does a file
// no input reaches; every other row is judged as an input. The host's
// files outside the table follow the same rule.
TEST_F(ControlJudgement, APackWritesAHostFileOnlyForAShellOperator) {
  // For every table row, the pack column must agree with the stage column and the host-file list.
  for (const host::ControlApplication& row : host::controlTable()) {
    // These stages are ones no input reaches, so a pack can never treat them as input.
    const bool noInput =
        row.stage == host::ControlStage::ShellPackOnly || row.stage == host::ControlStage::NeverInPack;
    // A row leaves the as-input rule exactly when its application is a host file or its stage
    // takes no input.
    EXPECT_EQ(row.pack != host::PackRule::AsInput, host::isHostFileName(row.application) || noInput)
        << row.application;
    // A refusal text is present on exactly the rows that do not pack as input.
    EXPECT_EQ(row.pack == host::PackRule::AsInput, row.packRefusal.empty()) << row.application;
  }
  // Three host files with no row in the table, which must follow the same rule through the
  // host-file list.
  for (const char* file : {"COMPANY.CHECK", "DATES", "SPF"}) {
    // If one of these names stopped being a host file, the loop stops here, before judging it.
    ASSERT_TRUE(host::isHostFileName(file)) << file;
    ChangeToJudge c;
    c.application = file;
    c.moment = Moment::Restore;
    c.user = Var("AUTHORISER");
    c.id = Var("X1");
    // A restore by AUTHORISER, with only application, moment, user and id set.
    const host::Judgement without = host::judgeChange(c);
    EXPECT_EQ(without.verdict, Verdict::Refuse) << file;
    // The text is compared raw through str(). Unlike the table rows, it carries no field prefix.
    EXPECT_EQ(without.text.str(), "A RECORD OF THE HOST'S OWN FILES NEEDS COMMAND.SHELL TO RELEASE") << file;
    c.user = Var("INPUTTER");
    // The same change by a shell user takes.
    c.shell = true;
    EXPECT_EQ(host::judgeChange(c).verdict, Verdict::Take) << file;
  }
}

// The field numbers come from the layout once, not at every judgement.
TEST_F(ControlJudgement, AHundredJudgementsOfBatchBuildItsLayoutAtMostOnce) {
  // before and after differ by F.B being gained, so every judgement finds a control change and
  // waits.
  const Var before = record("BATCH", {{"JOB.NAME", "WQ.CLEAR.FILE"}, {"DATA", "F.A"}});
  const Var after = record("BATCH", {{"JOB.NAME", "WQ.CLEAR.FILE"}, {"DATA", "F.A\\F.B"}});
  // The counter is read before the loop, so only builds made by these hundred judgements count.
  const std::uint64_t built = host::controlLayoutsBuilt();
  for (int i = 0; i < 100; ++i) {
    ChangeToJudge c;
    c.application = "BATCH";
    c.user = Var("AUTHORISER");
    c.live = before;
    c.after = after;
    c.nau = NauFile::Kept;
    // ASSERT stops at the first unexpected verdict instead of repeating one failure a hundred
    // times.
    ASSERT_EQ(host::judgeChange(c).verdict, Verdict::Wait);
  }
  // Allowing 0 keeps the check true whether or not BATCH's layout was already built before the
  // snapshot. More than 1 would mean the layout is rebuilt per judgement.
  EXPECT_LE(host::controlLayoutsBuilt() - built, 1u);
}

}  // namespace
