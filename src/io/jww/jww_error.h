// The error of the JWW reader.
#pragma once

#include <stdexcept>
#include <string>

namespace korvane::jww {

// A JWW file that cannot be read: its message is a Japanese sentence for the
// user, usually with the byte offset where reading failed.
class JwwError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace korvane::jww
