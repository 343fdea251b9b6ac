// Valuation and lookup routines that the host's enquiries call:
//   SS.WQ.GET.FIELD.DETAILS(VALUE.TO.RETURN, REC.ID, LOCAL.REF.ONE,
//     LOCAL.REF.TWO, FIELD.TO.FETCH): the value paired with a key in two
//     parallel local fields of a CUSTOMER record.
//   SS.WQ.GET.MARKET.VALUE.LCY(MARKET.VALUE, SM.ID, NOMINALS, MKT.VAL.CCY):
//     a securities position valued and converted; failures come back as
//     texts in MARKET.VALUE, in place of the number, so callers that add
//     these values up must test them first.
//   SS.WQ.MULTI.JOIN(RESULT.FIELD.VALUE, FROM.FILE.ID, FROM.FILE.NAME,
//     RESULT.FIELD.NAME): one field of another record per list position.
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/var.h"
#include "shared/host_calls.h"

namespace {

constexpr long kCustomerLocalRef = 178;
constexpr long kSmCurrency = 7;
constexpr long kSmPriceType = 11;
constexpr long kSmDiscountPrice = 14;
constexpr long kSmPrice = 15;
constexpr long kSmCapRate = 100;
constexpr long kSmTradingFactor = 101;
constexpr long kPriceTypeMethod = 5;
// SC.PARAMETER's layout in the host.
constexpr long kScParamDefaultCcyMarket = 2;
constexpr long kSsSysNames = 1;
constexpr long kSsSysNumbers = 3;
constexpr long kSsUserNames = 15;
constexpr long kSsUserPositions = 17;

mv::Var readRecord(const char* file, const mv::Var& id) {
  static mv::CallCell fRead;
  mv::Var name(file), key = id, rec, handle(""), err;
  mv::call(fRead, "F.READ", {&name, &key, &rec, &handle, &err});
  return rec;
}

// ---- SS.WQ.GET.FIELD.DETAILS

mv::Var customerRecord(const mv::Var& id) {
  nuv::hostcall::opf("F.CUSTOMER");
  // the outcome of the read is not tested: a missing record has no keys
  return readRecord("F.CUSTOMER", id);
}

}  // namespace

MV_ROUTINE("SS.WQ.GET.FIELD.DETAILS", VRK_SS_2EWQ_2EGET_2EFIELD_2EDETAILS, 5) {
  host::Commons& H = host::prologue();
  (void)H;
  mv::Var& VALUE_TO_RETURN = *args[0];
  const mv::Var& REC_ID = *args[1];
  const mv::Var& FIELD_TO_FETCH = *args[4];
  const mv::Var customer = customerRecord(REC_ID);
  static mv::CallCell positions;
  mv::Var app("CUSTOMER"), names = mv::cat(*args[2], mv::FM, *args[3]), pos, err("");
  mv::call(positions, "WQ.GET.LOCAL.REF.POS.ARRAY", {&app, &names, &pos, &err});
  if (err.truth()) return;
  const long keysAt = pos.extract(1).toInt();
  const long valuesAt = pos.extract(2).toInt();
  const mv::Var keys = customer.extract(kCustomerLocalRef, keysAt);
  long k = 0;
  if (!keys.locate(FIELD_TO_FETCH, k, 1, 1)) return;
  VALUE_TO_RETURN = customer.extract(kCustomerLocalRef, valuesAt, k);
}

namespace {

// ---- SS.WQ.GET.MARKET.VALUE.LCY

struct Position {
  mv::Var price;  // passed with the id, else ""
  mv::Var security;
  mv::Var method;
  mv::Var market;
};

// The checks in order; "" when all passed, else the text for MARKET.VALUE.
mv::Var checkPosition(host::Commons& H, mv::Var& SM_ID, const mv::Var& NOMINALS, mv::Var& MKT_VAL_CCY,
                      Position& p) {
  // The id is always cut to its first field: a price of 0 in field 2 is no
  // price, but it must not make the id unreadable either.
  if (SM_ID.extract(2).truth()) p.price = SM_ID.extract(2);
  SM_ID = SM_ID.extract(1);
  if (SM_ID.empty()) return mv::Var("MISSING SEC NO.");
  if (!NOMINALS.truth()) return mv::Var("MISSING QUANTITY");
  p.security = readRecord("F.SECURITY.MASTER", SM_ID);
  if (p.security.empty()) return mv::Var("INVALID SEC.NO");
  const mv::Var priceType = readRecord("F.PRICE.TYPE", p.security.extract(kSmPriceType));
  if (priceType.empty()) return mv::Var("INVALID PRICE.TYPE");
  p.method = priceType.extract(kPriceTypeMethod);
  static mv::CallCell readV;
  mv::Var file("F.SC.PARAMETER"), id = H.ID_COMPANY, fieldNo(kScParamDefaultCcyMarket), handle(""), err;
  p.market = mv::Var("");
  mv::call(readV, "F.READV", {&file, &id, &p.market, &fieldNo, &handle, &err});
  if (p.market.empty()) p.market = mv::Var("1");
  if (MKT_VAL_CCY.empty()) MKT_VAL_CCY = H.LCCY;
  return mv::Var("");
}

mv::Var priceOf(const Position& p) {
  if (p.price.truth()) return p.price;
  const std::string& m = p.method.str();
  return p.security.extract(m == "DISCOUNT" || m == "YIELD" ? kSmDiscountPrice : kSmPrice);
}

mv::Var consideration(const host::Commons& H, const mv::Var& smId, const mv::Var& nominals, const Position& p) {
  static mv::CallCell calc;
  mv::Var sm = smId, qty = nominals, price = priceOf(p), date = H.TODAY, consid(""),
          capRate = p.security.extract(kSmCapRate), capAmt(""), trdFactor = p.security.extract(kSmTradingFactor);
  mv::call(calc, "SC.CALC.CONSID", {&sm, &qty, &price, &date, &consid, &capRate, &capAmt, &trdFactor});
  return consid;
}

// The value in the security's currency converted into ccy, or the first 19
// characters of the reason the conversion failed.
mv::Var converted(host::Commons& H, const Position& p, const mv::Var& value, const mv::Var& ccy) {
  static mv::CallCell exchrate;
  mv::Var market = p.market, from = p.security.extract(kSmCurrency), amount = value, to = ccy, out(""), e1(""),
          rate(""), e2(""), e3(""), retCode("");
  // An error left over from earlier must not read as this call's failure.
  H.ETEXT = mv::Var("");
  mv::call(exchrate, "EXCHRATE", {&market, &from, &amount, &to, &out, &e1, &rate, &e2, &e3, &retCode});
  if (H.ETEXT.truth()) return retCode.substr(1, 19);
  return out;
}

}  // namespace

MV_ROUTINE("SS.WQ.GET.MARKET.VALUE.LCY", VRK_SS_2EWQ_2EGET_2EMARKET_2EVALUE_2ELCY, 4) {
  host::Commons& H = host::prologue();
  mv::Var& MARKET_VALUE = *args[0];
  mv::Var& SM_ID = *args[1];
  const mv::Var& NOMINALS = *args[2];
  mv::Var& MKT_VAL_CCY = *args[3];
  MARKET_VALUE = mv::Var("");
  Position p;
  if (mv::Var failed = checkPosition(H, SM_ID, NOMINALS, MKT_VAL_CCY, p); !failed.empty()) {
    MARKET_VALUE = failed;
    return;
  }
  MARKET_VALUE = consideration(H, SM_ID, NOMINALS, p);
  if (!MKT_VAL_CCY.truth()) return;
  if (!MARKET_VALUE.truth()) {
    MARKET_VALUE = mv::Var("0");
    return;
  }
  if (p.security.extract(kSmCurrency) != MKT_VAL_CCY) MARKET_VALUE = converted(H, p, MARKET_VALUE, MKT_VAL_CCY);
}

namespace {

// ---- SS.WQ.MULTI.JOIN

void reportMissing(host::Commons& H, const char* text) {
  if (H.RUNNING_UNDER_BATCH.truth()) return;
  static mv::CallCell rem;
  H.TEXT = mv::Var(text);
  mv::call(rem, "REM", {});
  H.TEXT = mv::Var("");
}

// One field of record `id` of application `app` by its name; a name found
// in neither the system nor the user fields gives "".
mv::Var joinedField(const mv::Var& app, const mv::Var& id, const mv::Var& fieldName) {
  const mv::Var ss = readRecord("F.STANDARD.SELECTION", app);
  if (ss.empty()) return mv::Var("");
  mv::Var fieldNo, valuePos;
  long k = 0;
  if (ss.extract(kSsSysNames).locate(fieldName, k, 1)) {
    fieldNo = ss.extract(kSsSysNumbers, k);
  } else {
    long lref = 0;
    if (ss.extract(kSsSysNames).locate(mv::Var("LOCAL.REF"), lref, 1) &&
        ss.extract(kSsUserNames).locate(fieldName, k, 1)) {
      fieldNo = ss.extract(kSsSysNumbers, lref);
      valuePos = ss.extract(kSsUserPositions, k).field(",", 2).field(">", 1);
    }
  }
  if (!fieldNo.truth()) return mv::Var("");
  static mv::CallCell dbr;
  mv::Var spec = mv::cat(app, mv::FM, fieldNo), key = id, value("");
  mv::call(dbr, "DBR", {&spec, &key, &value});
  if (!valuePos.empty()) value = value.extract(1, valuePos.toInt());
  return value;
}

}  // namespace

MV_ROUTINE("SS.WQ.MULTI.JOIN", VRK_SS_2EWQ_2EMULTI_2EJOIN, 4) {
  host::Commons& H = host::prologue();
  mv::Var& RESULT_FIELD_VALUE = *args[0];
  const mv::Var& FROM_FILE_ID = *args[1];
  const mv::Var& FROM_FILE_NAME = *args[2];
  mv::Var& RESULT_FIELD_NAME = *args[3];
  RESULT_FIELD_VALUE = mv::Var("");
  const mv::Var names = RESULT_FIELD_NAME;
  if (!FROM_FILE_ID.truth()) return reportMissing(H, "FROM.FILE.ID missing..Aborting Process");
  if (!FROM_FILE_NAME.truth()) return reportMissing(H, "FROM.FILE.NAME Missing...Aborting Process");
  if (!names.truth()) return reportMissing(H, "RESULT.FIELD.NAME Missing...Aborting Process");
  nuv::hostcall::opf("F.STANDARD.SELECTION");
  const long n = FROM_FILE_ID.dcount(std::string(1, mv::kValueMark));
  for (long i = 1; i <= n; ++i) {
    const mv::Var value =
        joinedField(FROM_FILE_NAME.extract(1, i), FROM_FILE_ID.extract(1, i), names.extract(1, i));
    RESULT_FIELD_VALUE.replace(1, i, value);
  }
  RESULT_FIELD_NAME = names;
}
