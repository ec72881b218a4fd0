#pragma once

namespace qn {

// Thrown once the console shows why the run stops early on purpose (a job
// file or source that cannot be opened); the run then ends with status 0.
struct HandledAbort {};

} // namespace qn
