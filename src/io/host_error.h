#pragma once

namespace qn {

enum class FileOperation { Read, Write, Other };

// Maps a host errno to the run's error number. A missing name is "file not
// found"; looking up its folders tells "path not found" apart.
int ErrorNumberOfHostError(int hostError, FileOperation operation);

} // namespace qn
