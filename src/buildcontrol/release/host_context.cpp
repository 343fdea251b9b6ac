// SAVE.COMMON and RESTORE.COMMON: the host's data-library routines and the
// folder service work on the host's input variables, so the steps that call
// them keep the package's context aside and put all of it back, F.FILE
// included, so no DL.DEFINE handle outlives the bracket.
#include "buildcontrol/release/release.h"
#include "mv/files.h"
#include "host/fileio.h"

namespace nuv::release {

void SAVE_COMMON(Release& r) {
  host::Commons& H = r.H;
  HostContext& c = r.context;
  c.application = H.APPLICATION;
  c.vFunction = H.V_FUNCTION;
  c.e = H.E;
  c.etext = H.ETEXT;
  c.fFile = H.F_FILE;
  mv::File dlDefine;
  H.F_FILE = mv::openFile("F.DL.DEFINE", dlDefine) ? host::fileVariable(dlDefine) : mv::Var("");
  c.rNew = H.R_NEW;
  c.f = H.F;
  c.n = H.N;
  c.t = H.T;
  c.idF = H.ID_F;
  c.idN = H.ID_N;
  c.idT = H.ID_T;
  c.idNew = H.ID_NEW;
  c.checkfile = H.CHECKFILE;
  c.concatfile = H.CONCATFILE;
}

void RESTORE_COMMON(Release& r) {
  host::Commons& H = r.H;
  const HostContext& c = r.context;
  H.APPLICATION = c.application;
  H.V_FUNCTION = c.vFunction;
  H.E = c.e;
  H.ETEXT = c.etext;
  H.F_FILE = c.fFile;
  H.R_NEW.assignFrom(c.rNew);
  H.F.assignFrom(c.f);
  H.N.assignFrom(c.n);
  H.T.assignFrom(c.t);
  H.ID_F = c.idF;
  H.ID_N = c.idN;
  H.ID_T = c.idT;
  H.ID_NEW = c.idNew;
  H.CHECKFILE.assignFrom(c.checkfile);
  H.CONCATFILE.assignFrom(c.concatfile);
}

}  // namespace nuv::release
