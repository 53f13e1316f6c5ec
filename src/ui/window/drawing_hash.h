// The open drawing's identity in learning records.
#pragma once

#include <QString>

#include <atomic>

namespace korvane {

// The first 16 hex characters of the SHA-256 of the file; empty when it
// cannot be read or `stop` was set meanwhile (checked between chunks).
QString drawing_file_hash16(const QString& path, const std::atomic<bool>* stop = nullptr);

}  // namespace korvane
