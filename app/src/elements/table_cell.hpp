#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::app {

// A table downloaded now and then (the radar sizes, the transmitters), shared by its refresh
// task (the writer) and the handlers (readers), with the last request's failure beside it.
// Every method may be called from any thread; a reader keeps the table it got for as long as it
// needs it, whatever is set meanwhile.
template <typename Table>
class TableCell {
 public:
  std::shared_ptr<const Table> table() const {
    std::lock_guard guard(mutex_);
    return table_;
  }
  void set_table(std::shared_ptr<const Table> table) {
    std::lock_guard guard(mutex_);
    table_ = std::move(table);
  }
  // The last request's failure (one line), none once one succeeds.
  std::optional<std::string> error() const {
    std::lock_guard guard(mutex_);
    return error_;
  }
  void set_error(std::optional<std::string> error) {
    std::lock_guard guard(mutex_);
    error_ = std::move(error);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Table> table_ = std::make_shared<Table>();
  std::optional<std::string> error_;
};

}  // namespace orvane::app
