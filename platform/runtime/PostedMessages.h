#pragma once
// Delivering one receiver's posted messages ahead of the queue, for the few callers that need
// it; kept apart from Messages.h, which nearly every unit includes.

#include "platform/runtime/Messages.h"

namespace plat {

// Delivers now, in their order, the messages queued for one receiver (only those numbered msg
// when msg is not 0), as the queue would, and leaves every other message queued: for code that
// must see a receiver as its pending messages will leave it, before the event loop turns (a
// batch job has none). What the handlers queue for it meanwhile is delivered too, within the
// drain's bound of rounds. An exception from a handler passes to the caller, and the messages
// after it stay queued. Returns the count delivered.
int DeliverPostedMessages(TMessageReceiver* receiver, Cardinal msg = 0);

} // namespace plat
