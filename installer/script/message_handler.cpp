/*
 * Keeps the program-wide handler in an atomic pointer, so one thread may replace it while another
 * reads.
 */
#include "installer/script/message_handler.h"

#include <atomic>

namespace {

std::atomic<CSetMessageHandler*> g_handler{nullptr};

}  // namespace

CSetMessageHandler* GetMessageHandler() { return g_handler.load(); }
void SetMessageHandler(CSetMessageHandler* handler) { g_handler.store(handler); }
