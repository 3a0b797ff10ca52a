// How many threads this process has right now, as the operating system lists them.
#pragma once

namespace host {

// -1 when the system will not say.
int thread_count();

}  // namespace host
