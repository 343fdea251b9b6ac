// The host's part of a process reset (mv/process_state.h): cached records
// and the files opened by name, the session (default user, log) and the
// UI-event log. The host's commons references and the template's stays
// follow the commons (mv::CommonsLifetime) and start again with them.
#include "host/fileio.h"
#include "host/prompts.h"
#include "host/session.h"
#include "mv/process_state.h"

namespace host {
namespace {

const bool kRegistered = (mv::addProcessReset([] {
                            clearReadCache();
                            clearSessionLog();
                            setDefaultUser("");
                            clearUiEvents();
                          }),
                          true);

}  // namespace
}  // namespace host
