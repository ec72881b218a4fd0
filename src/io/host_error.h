#pragma once

#include <string_view>

namespace qn {

enum class FileOperation { Read, Write, Other };

// Maps a host errno to the run's error number. The name is the file the
// operation was about; a missing directory on its path means "path not found".
int ErrorNumberOfHostError(int hostError, FileOperation operation, std::string_view name);

} // namespace qn
