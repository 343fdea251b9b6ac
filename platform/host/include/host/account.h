// Entering an account. An account directory holds NUV.SETTINGS, lines of
// NAME=value read by nuv and kesh before they sign on:
//   HOME=..              HOME, relative to the account
//   PATH=../bin          put in front of PATH
//   VRKOBJECTLIST=../lib put in front of VRKOBJECTLIST
//   INCLUDE=../include   the toolkit's public headers, which site routines
//                        are compiled against (EB.COMPILE)
//   USER=INPUTTER        the first operator: who signs on when no user is named
//   OS=UNIX              what EB.GET.OS answers ("UNIX" or "NT")
//   AREA=/srv/exchange   a folder outside the installation root where the
//                        directory service may also act (one line each)
//   OFS.FOLDER=NUV.OFS.IN  a folder an OFS source may take requests from or
//                        write replies to (IN.DIR, REPLY.DIR; host/ofs.h),
//                        one line each; without any line NUV.OFS.IN and
//                        NUV.OFS.OUT
//   OPERATOR.ROUTINES=A B  routines a record may run for a user without the
//                        command shell (MAINLINE.CONTROL, EB.PHANTOM; host/users.h);
//                        names separated by blanks, on as many lines as wanted
//   OFS.REQUEST.SETTLE.SECONDS=5  how long a request file whose last line
//                        has no line end must stay unchanged before a drain
//                        takes it as it stands (host/ofs.h)
// Relative paths are taken from the account directory, so a root may move.
#pragma once

#include <string>
#include <vector>

#include "host/status.h"

namespace host {

inline constexpr char kSettingsFile[] = "NUV.SETTINGS";
inline constexpr long kDefaultRequestSettleSeconds = 5;

struct AccountSettings {
  std::string accountDir;  // absolute
  std::string home;        // absolute
  std::string binDir;      // absolute
  std::string libDir;      // absolute
  std::string includeDir;  // absolute
  std::string user;
  std::string os = "UNIX";
  std::vector<std::string> areas;  // absolute
  std::vector<std::string> ofsFolders;  // absolute; empty when no line names one
  std::vector<std::string> operatorRoutines;
  long requestSettleSeconds = kDefaultRequestSettleSeconds;
};

// Finds the account: `given` may be a root or its account directory;
// without it, the current directory or the one above it (each may be a root
// or an account directory).
Status findAccount(const std::string& given, std::string& accountDir);
Status readSettings(const std::string& accountDir, AccountSettings& out);
// Changes into the account, sets HOME, PATH, VRKOBJECTLIST and the OS kind
// (host/os.h) for this process and its children, and takes the default user.
// VRKDEV_LIB and VRKDEV_BIN, when not set already, name the root's lib and
// bin folders.
Status enterAccount(const std::string& accountDir);

}  // namespace host
