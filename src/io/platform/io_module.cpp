// Readers, writers and exporters live in this layer; this file anchors the
// library until its first unit lands.
namespace korvane::io {
int io_layer_anchor() { return 0; }
}  // namespace korvane::io
