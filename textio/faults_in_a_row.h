// The streams' rule for a system call that fails or delivers short.
#pragma once

namespace tidyline {

// A fault is tried once more; the second fault in a row is final. Kept by
// whoever makes the calls: a writer for one writing out, a disk file's block
// for the file's whole life.
class FaultsInARow {
 public:
  // Notes how one attempt went; returns `delivered`.
  bool note(bool delivered) {
    count_ = delivered ? 0 : count_ + 1;
    return delivered;
  }

  // Two faults in a row: no attempt may be made again.
  bool final() const { return count_ >= kFinal; }

  // Makes `attempt` (true when it delivered) until it delivers or the faults
  // are final: twice at most after a call that delivered. True when it
  // delivered.
  template <typename Attempt>
  bool retry(Attempt attempt) {
    while (!final()) {
      if (note(attempt())) return true;
    }
    return false;
  }

 private:
  static constexpr int kFinal = 2;
  int count_ = 0;
};

}  // namespace tidyline
