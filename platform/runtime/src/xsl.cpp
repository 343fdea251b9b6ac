/*
 * Runs XSLT transformations through libxml2 and libxslt. XSLT chooses by mode: in mode 1 the
 * source is a record whose field, value and sub-value marks neutralXml turns into nested f, v and
 * s elements; in mode 3 the source is already XML. transform parses the source and the stylesheet,
 * applies the stylesheet under its own context, serialises the result and returns a kXsl code.
 * setUp must run before any parse: XSLT calls it first, and it configures both libraries once per
 * process so that external entities are refused, error output is silenced and stylesheets are
 * denied file and network access.
 */
#include "mv/xsl.h"

#include <libxml/parser.h>
#include <libxml/xmlIO.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

namespace mv {
namespace {

// Entities are substituted as XSLT expects; the loader below keeps any
// external one from being fetched.
constexpr int kParseOptions = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NOCDATA |
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Returning null for every request makes any external entity or DTD fail to load instead of being
// read.
xmlParserInputPtr refuseExternal(const char*, const char*, xmlParserCtxtPtr) {
  return nullptr;
}

void quiet(void*, const char*, ...) {}

// Created once in setUp and shared by every transform.
xsltSecurityPrefsPtr g_prefs = nullptr;

// libxml2 and libxslt keep their settings per process; this runtime is
// their only user here, so it sets them once.
void setUp() {
  // call_once makes concurrent first callers wait until the set-up has finished, so no parse runs
  // with the default loader.
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseExternal);
    xmlSetGenericErrorFunc(nullptr, quiet);
    xsltSetGenericErrorFunc(nullptr, quiet);
    g_prefs = xsltNewSecurityPrefs();
    for (auto option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE,
                        XSLT_SECPREF_CREATE_DIRECTORY, XSLT_SECPREF_READ_NETWORK,
                        XSLT_SECPREF_WRITE_NETWORK})
      xsltSetSecurityPrefs(g_prefs, option, xsltSecurityForbid);
    xsltSetDefaultSecurityPrefs(g_prefs);
  });
}

struct DocFree { void operator()(xmlDocPtr d) const { xmlFreeDoc(d); } };
struct StyleFree { void operator()(xsltStylesheetPtr s) const { xsltFreeStylesheet(s); } };
struct ContextFree {
  void operator()(xsltTransformContextPtr c) const { xsltFreeTransformContext(c); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;
using Style = std::unique_ptr<xsltStylesheet, StyleFree>;
using Context = std::unique_ptr<xsltTransformContext, ContextFree>;

Doc parse(const std::string& text, const char* name) {
  // xmlReadMemory takes an int length, so text beyond INT32_MAX bytes is refused as unparsable
  // rather than truncated.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  return Doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), name, nullptr,
                           kParseOptions));
}

bool blank(const std::string& s) {
  // Empty text, and text made only of spaces, tabs, CR and LF, counts as blank.
  return s.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Values are bytes. A record whose text (between its field, value and
// sub-value marks) is valid UTF-8 is declared so; any other is declared
// ISO-8859-1, where every byte is one character, so nothing is lost either
// way.
bool isStructureMark(char c) { return c == kFieldMark || c == kValueMark || c == kSubValueMark; }

bool textIsUtf8(const std::string& s) {
  const std::size_t n = s.size();
  // ASCII bytes and marks advance by one; a lead byte fixes how many 10xxxxxx continuation bytes
  // must follow. For C3 A9, more is 1, A9 passes the 0xC0 test and i moves on by 2; a lone E2 with
  // only one byte after it fails the length test.
  for (std::size_t i = 0; i < n;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || isStructureMark(s[i])) { ++i; continue; }
    std::size_t more = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                     : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
    // Other leads, such as 0x80-0xC1, get more = 0 and end the walk as not UTF-8.
    if (more == 0 || n - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    // The second byte narrows the range: E0 80 80 is overlong and fails next < A0, and ED A0 80
    // encodes a surrogate and fails next >= A0.
    unsigned char next = static_cast<unsigned char>(s[i + 1]);
    // overlong forms, surrogates and code points past U+10FFFF
    if ((c == 0xE0 && next < 0xA0) || (c == 0xED && next >= 0xA0) ||
        (c == 0xF0 && next < 0x90) || (c == 0xF4 && next >= 0x90))
      return false;
    i += 1 + more;
  }
  return true;
}

// Bytes at or above 0x80 are copied unchanged and are read under the encoding that neutralXml
// declared.
void escape(std::string& out, const char* begin, const char* end) {
  for (const char* p = begin; p != end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;  // a literal CR would be read as LF
      default:
        // Tab and LF are kept because XML allows them; 0x01, for example, becomes "&#x2401;".
        if (c < 0x20 && c != '\t' && c != '\n') {
          // XML 1.0 has no place for control characters, not even as
          // references: show each as its visible symbol (U+2400 + code).
          char ref[16];
          std::snprintf(ref, sizeof ref, "&#x%X;", 0x2400 + c);
          out += ref;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

// element(out, "v", 2) appends <v n="2">; the caller writes the closing tag.
void element(std::string& out, const char* tag, long n) {
  out += '<';
  out += tag;
  out += " n=\"";
  out += std::to_string(n);
  out += "\">";
}

// Traced for A, value mark, B, field mark, C: <record><f n="1"><v n="1"><s n="1">A</s></v><v
// n="2"><s n="1">B</s></v></f><f n="2"><v n="1"><s n="1">C</s></v></f></record>. An empty record
// gives only <record></record>.
std::string neutralXml(const std::string& record) {
  std::string out = textIsUtf8(record) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      : "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
  out.reserve(out.size() + record.size() * 2 + 64);
  out += "<record>";
  if (!record.empty()) {
    const char* p = record.data();
    const char* end = p + record.size();
    long f = 1, v = 1, s = 1;
    element(out, "f", f);
    element(out, "v", v);
    element(out, "s", s);
    // p marks the start of the current sub-value, and q scans to the next mark or to the end; each
    // stop closes the open s.
    for (const char* q = p;; ++q) {
      if (q != end && !isStructureMark(*q)) continue;
      escape(out, p, q);
      out += "</s>";
      if (q == end) { out += "</v></f>"; break; }
      if (*q == kFieldMark) {
        out += "</v></f>";
        element(out, "f", ++f);
        element(out, "v", v = 1);
      } else if (*q == kValueMark) {
        out += "</v>";
        element(out, "v", ++v);
      }
      // A sub-value mark counts s up, while a field or value mark starts s again at 1, just as a
      // field mark restarts v.
      element(out, "s", s = (*q == kSubValueMark ? s + 1 : 1));
      p = q + 1;
    }
  }
  out += "</record>\n";
  return out;
}

// Returns kXslOk with the serialised output in result; on any other code result is left as it was.
int transform(const std::string& xml, const std::string& stylesheet, std::string& result) {
  // The source is parsed before the blank test, so text that is not well-formed XML is refused
  // even when there is no stylesheet.
  Doc source = parse(xml, "source.xml");
  if (!source) return kXslBadSource;
  if (blank(stylesheet)) {
    result = xml;
    return kXslOk;
  }
  Doc styleDoc = parse(stylesheet, "stylesheet.xsl");
  if (!styleDoc) return kXslBadStylesheet;
  Style style(xsltParseStylesheetDoc(styleDoc.get()));
  if (!style) return kXslBadStylesheet;  // the document stays ours to free
  // Once xsltParseStylesheetDoc has succeeded, freeing the document here as well would free it
  // twice.
  styleDoc.release();                    // now owned by the stylesheet
  Context ctxt(xsltNewTransformContext(style.get(), source.get()));
  if (!ctxt) return kXslTransformFailed;
  // The context gets the forbidding preferences explicitly, so file and network reads and writes
  // from the stylesheet are refused.
  xsltSetCtxtSecurityPrefs(g_prefs, ctxt.get());
  Doc out(xsltApplyStylesheetUser(style.get(), source.get(), nullptr, nullptr, nullptr,
                                  ctxt.get()));
  // A result document can come back even when the transformation stopped on an error, so the
  // context state is checked as well.
  if (!out || ctxt->state != XSLT_STATE_OK) return kXslTransformFailed;
  xmlChar* text = nullptr;
  int size = 0;
  // Serialisation follows the stylesheet's xsl:output settings; on failure any partial buffer is
  // still freed.
  if (xsltSaveResultToString(&text, &size, out.get(), style.get()) != 0) {
    xmlFree(text);
    return kXslTransformFailed;
  }
  // Output that serialises to nothing leaves text null, which becomes an empty result.
  result.assign(text ? reinterpret_cast<const char*>(text) : "", text ? size : 0);
  xmlFree(text);
  return kXslOk;
}

}  // namespace

void XSLT(Var& result, const Var& source, const Var& stylesheet, Var& status, const Var& mode) {
  setUp();
  std::string out;
  int code;
  // Only a numeric mode equal to 1 or 3 is accepted; any other mode, including text, gives
  // kXslBadMode without parsing anything.
  if (mode.isNumeric() && mode == Var(1)) {
    std::string xml = neutralXml(source.str());
    // In mode 1 a blank stylesheet returns the neutral XML directly, skipping the parse that
    // transform would do.
    if (blank(stylesheet.str())) {
      out = std::move(xml);
      code = kXslOk;
    } else {
      code = transform(xml, stylesheet.str(), out);
    }
  } else if (mode.isNumeric() && mode == Var(3)) {
    code = transform(source.str(), stylesheet.str(), out);
  } else {
    code = kXslBadMode;
  }
  // Clearing here keeps partial output from reaching the caller on failure.
  if (code != kXslOk) out.clear();
  result = Var(std::move(out));
  status = Var(code);
}

}  // namespace mv
