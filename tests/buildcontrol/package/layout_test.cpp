// The BUILD.CONTROL layout against its table: a transcription error that
// shifts a field fails here, since every engine addresses fields by position.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "package_fixture.h"

using packagetest::readable;
using mv::Var;

namespace {

// field | F | N | T (marks as ^ ] \) | CHECKFILE
const char kLayout[] = R"(1|XX.XX.LL.DESC|35.1.C|A|
2|MNEMONIC|30.1.C|A|
3|ACTION|15.1.C|^SAVE_RELEASE_DL.RESTORE_DL.AUTH_PGM.RELEASE_HOLD_CLOSE_OPEN|
4|BCON.PRODUCT|16..C|A|BUILD.CONTROL.PRODUCT^2^L
5|SAVE.PATH|50..C|WQ.FILEPATH|
6|RELEASE.PATH|50..C|WQ.FILEPATH|
7|XX<PROGRAM.BP|35..C|WQ.FILEPATH^UD]]]DATA|
8|XX-XX.SELECT.CMD|50..C|ANY|
9|XX-MV.RESERVED.9|30..C|A^^NOINPUT|
10|XX>RELEASE.BP|35..C|A|
11|XX.VRKDEV.LIB|35..C|ANY|
12|XX.VRKDEV.BIN|35..C|ANY|
13|OBJ.NAME|35..C|A|
14|XX.DEPENDENCY|35..C|A|
15|XX<OUR.REFERENCE|35..C|ANY|
16|XX-THEIR.REFERENCE|35..C|ANY|
17|XX>ISSUE.DESC| 65..C|ANY|
18|OFS.SOURCE.ID|20..C|A|OFS.SOURCE^1
19|XX<DL.DEFINE|30..C|A|
20|XX-FROM.COMPANY|11..C|COM|COMPANY^3
21|XX>TO.COMPANY|11..C|A|
22|XX<LOC.REF.TABLE|30..C|PG^HULTW|PGM.FILE^2
23|XX-XX<LOCAL.TABLE|4..C|A|
24|XX>XX>TABLE.ASSOC|3..C|^XX._XX<_XX-_XX>|
25|XX<SS.APPL.NAME|32..C|A|
26|XX-USR.FIELD.NAME|18..C|A|
27|XX-USR.TYPE|1..C|^C_D_I_R_J_S_P^NOINPUT|
28|XX-XX.USR.FIELD.NO|50..C|ANY^^NOINPUT|
29|XX-XX.USR.VAL.PROG|50..C|ANY^^NOINPUT|
30|XX-USR.CONVERSION|50..C|A^^NOINPUT|
31|XX-USR.DISPLAY.FMT|50..C|A^^NOINPUT|
32|XX-USR.ALT.INDEX|1..C|^N_Y^NOINPUT|
33|XX-USR.IDX.FILE|7..C|^HISTORY_LIVE^NOINPUT|
34|XX-USR.INDEX.NULLS|1..C|^Y_N^NOINPUT|
35|XX-USR.SINGLE.MULT|1..C|^S_M^NOINPUT|
36|XX-USR.LANG.FIELD|1..C|^N_Y_S^NOINPUT|
37|XX-USR.CNV.TYPE|35..C|ANY^^NOINPUT|
38|XX-USR.REL.FILE|24..C|^N_Y_S^NOINPUT|
39|XX-SS.RESVD.39|35..C|A^^NOINPUT|
40|XX-SS.RESVD.40|35..C|A^^NOINPUT|
41|XX-SS.RESVD.41|35..C|A^^NOINPUT|
42|XX>SS.RESVD.42|35..C|A^^NOINPUT|
43|XX.BUILD.NEW.DICT|35..C|ANY|
44|XX<WS.FILE.NAME|35..C|A|
45|XX>WS.RECORD.NAME|35..C|ANY|
46|GEN.INSTALL.DOC|3|^YES_NO|
47|RESERVED.47|35..C|A^^NOINPUT|
48|RESERVED.48|35..C|A^^NOINPUT|
49|XX<UPD.TABLE.NAME|18..C|A|
50|XX-UPD.COMPANY|16..C|^INSTALL.COMPANY_ALL|
51|XX-XX<UPD.RECORD|35..C|ANY|
52|XX-XX-UPD.FIELD|35..C|ANY|
53|XX-XX.SV.RESVD.53|35..C|A^^NOINPUT|
54|XX-XX.SV.RESVD.54|35..C|A^^NOINPUT|
55|XX-XX.SV.RESVD.55|35..C|A^^NOINPUT|
56|XX-XX>UPD.VALUE|35..C|ANY|
57|XX-MV.RESVD.57|35..C|A^^NOINPUT|
58|XX-MV.RESVD.58|35..C|A^^NOINPUT|
59|XX>MV.RESVD.59|35..C|A^^NOINPUT|
60|RESERVED.60|35..C|A^^NOINPUT|
61|RESERVED.61|35..C|A^^NOINPUT|
62|RESERVED.62|35..C|A^^NOINPUT|
63|RESERVED.63|35..C|A^^NOINPUT|
64|RESERVED.64|35..C|A^^NOINPUT|
65|RESERVED.65|35..C|A^^NOINPUT|
66|RESERVED.66|35..C|A^^NOINPUT|
67|RESERVED.67|35..C|A^^NOINPUT|
68|RESERVED.68|35..C|A^^NOINPUT|
69|XX<FILE.VOC.ID|35..C|A|
70|XX>FILES.TO.CREATE|65..C|ANY|
71|XX.SHELL.CMD|35..C|A|
72|XX.RELEASE.ORDER|35..C|A|PGM.FILE^2
73|AUTH.SPL.INSTR|25..C|^OVERWRITE_RETAIN_LATEST|
74|CREATE.LIB|1.1.C|^Y_N|
75|CREATE.BIN|1.1.C|^Y_N|
76|CREATE.REL.BP|1.1.C|^Y_N|
77|DL.SAVE.PATH|35..C|WQ.FILEPATH|
78|DL.RESTORE.PATH|35..C|WQ.FILEPATH|
79|PROGRAM.OS|4..C|^UNIX_NT^NOINPUT|
80|CLR.PROCESS.LOG|1.1.C|^Y_N|
81|XX<ACTIVITY|35..C|ANY^^NOINPUT|
82|XX>XX.PROCESS.INFO|35..C|ANY^^NOINPUT|
83|XX.PROCESS.ERR|35..C|ANY^^NOINPUT|
84|XX<SAVED.DATE|35..C||
85|XX-SAVED.VERSION|35..C|A^^NOINPUT|
86|XX>SAVED.USER|16..C|AA^^NOINPUT|
87|XX<RELEASE.DATE|35..C||
88|XX-RELEASE.VERSION|35..C|A^^NOINPUT|
89|XX>RELEASE.USER|16..C|AA^^NOINPUT|
90|XX.REL.STAGE|35..C|ANY^^NOINPUT|
91|VIEW.REPORT|1..C|^Y|
92|REMOVE.SOURCE|1..C|^Y_N|
93|XX.XX.PRE.INSTALL|65..C|ANY|
94|XX.XX.POST.INSTALL|65..C|ANY|
95|DOC.ID.NEW|30..C|ANY|
96|XX.ADDNL.SYS.REQ|65..C|ANY|
97|RESERVED.97|35..C|A^^NOINPUT|
98|RESERVED.98|35..C|A^^NOINPUT|
99|RESERVED.99|35..C|A^^NOINPUT|
100|RESERVED.100|35..C|A^^NOINPUT|
101|LOADED.DIGEST|64..C|ANY^^NOINPUT|
102|BCON.FUNCTIONALITY|3..C|^NEW_OLD^^^^^^^HOT.FIELD|
103|DEL.OTHER.COMP.RECS|3..C|^YES_NO^^^^^^^HOT.FIELD|
104|XX.LOCAL.REF|35..C|A|
)";

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, '|')) out.push_back(part);
  // Without this, every row ending in '|' (empty CHECKFILE, and row 84 with both T and CHECKFILE
  // empty) would have four parts and fail the size check.
  if (!line.empty() && line.back() == '|') out.emplace_back();
  return out;
}

class Layout : public packagetest::PackageTest {};

// Calls the field-definition routine once, then checks the id field and every data field against
// kLayout, column by column.
TEST_F(Layout, EveryFieldMatchesTheTable) {
  host::Commons& h = H();
  // Another application's tables first: nothing of them may survive.
  h.CONCATFILE(300) = Var("LEFT.OVER");
  h.F(200) = Var("LEFT.OVER");
  call("BCON.FIELD.DEFINITIONS");
  // The expected V differs from the 104 rows checked below.
  EXPECT_EQ(h.V, Var(113));
  // The id field is held apart from the numbered tables, in ID.F, ID.N, ID.T, ID.CHECKFILE and
  // ID.CONCATFILE.
  EXPECT_EQ(h.ID_F, Var("PACKAGE.NAME"));
  EXPECT_EQ(h.ID_N, Var("30.1.C"));
  EXPECT_EQ(readable(h.ID_T), "A");
  EXPECT_EQ(h.ID_CHECKFILE, Var(""));
  EXPECT_EQ(h.ID_CONCATFILE, Var(""));

  std::istringstream rows(kLayout);
  std::string line;
  long expected = 0;
  // Each line of kLayout is one field, with columns F, N, T and CHECKFILE after the number.
  while (std::getline(rows, line)) {
    const std::vector<std::string> r = split(line);
    // ASSERT stops the test at a malformed row instead of indexing past the parts.
    ASSERT_EQ(r.size(), 5u) << line;
    const long z = std::stol(r[0]);
    // Rows must run 1, 2, 3… without gaps or repeats. A dropped or duplicated row stops here
    // rather than shifting every later comparison.
    ASSERT_EQ(z, ++expected);
    SCOPED_TRACE(line);
    EXPECT_EQ(h.F(z), Var(r[1]));
    // N is compared as text, so any spacing in the table column must match exactly.
    EXPECT_EQ(h.N(z).str(), r[2]);
    // readable writes the value marks as ^ ] \, the same notation as the table's T and CHECKFILE
    // columns.
    EXPECT_EQ(readable(h.T(z)), r[3]);
    EXPECT_EQ(readable(h.CHECKFILE(z)), r[4]);
  }
  // The table must cover exactly kDataFields rows, so the constant and the table change together.
  EXPECT_EQ(expected, nuv::package::pkgfield::kDataFields);
  // The loop covers every slot up to kRecordDim. ASSERT reports the first non-empty index and
  // stops.
  for (std::size_t i = 1; i <= host::kRecordDim; ++i) ASSERT_EQ(h.CONCATFILE(i), Var("")) << i;
  EXPECT_EQ(h.F(200), Var(""));
}

// OFS requests name the fields: the root's STANDARD.SELECTION record of the
// application is made from the layout.
TEST_F(Layout, StandardSelectionRecordNamesTheFields) {
  // The record is read from the root's file set up by the fixture, and must exist before any name
  // is looked up.
  const Var ss = read("F.STANDARD.SELECTION", "BUILD.CONTROL");
  ASSERT_FALSE(ss.empty());
  long pos = 0;
  // locate searches the values of attribute 1; pos is only an output here. The names carry no XX
  // markers: LOCAL.REF is XX.LOCAL.REF in the layout. The three lookups cover fields 3, 104 and
  // 103.
  EXPECT_TRUE(ss.locate(Var("ACTION"), pos, 1));
  EXPECT_TRUE(ss.locate(Var("LOCAL.REF"), pos, 1));
  EXPECT_TRUE(ss.locate(Var("DEL.OTHER.COMP.RECS"), pos, 1));
}

}  // namespace
