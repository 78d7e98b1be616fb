// Tables and the rows behind them.
#include "platform/mapi/tables.h"

#include "platform/mapi/failure.h"
#include "platform/mapi/store_database.h"

namespace platform::mapi {

namespace detail {

// The Table takes ownership of the source and asks it for rows from then on.
std::unique_ptr<Table> RowSource::MakeTable(std::unique_ptr<RowSource> source) {
  return std::unique_ptr<Table>(new Table(std::move(source)));
}

namespace {

// Rows of stored objects, by their ids as fixed at construction. Each object's properties are read
// only when its batch is asked for, so an object deleted after the table was made is passed over.
class StoredRowSource final : public RowSource {
 public:
  StoredRowSource(std::shared_ptr<StoreDatabase> db, std::vector<std::int64_t> ids, std::vector<PropTag> columns)
      : db_(std::move(db)), ids_(std::move(ids)), columns_(std::move(columns)) {}
  std::vector<PropTag> DefaultColumns() const override { return columns_; }
  std::size_t Count() const override { return ids_.size(); }
  void Rows(std::size_t& next, std::uint32_t count, const std::vector<PropTag>& columns, SRowSet& rows) override {
    // One transaction for the batch: each row is read whole.
    std::size_t position = next;
    // Each column of each row in the batch is read inside the one call to Read.
    SRowSet batch = db_->Read([&] {
      SRowSet found;
      // Restarting from next inside the lambda means each run of it builds the batch from the same
      // point.
      position = next;
      while (position < ids_.size() && found.size() < count) {
        auto object = db_->Object(ids_[position++]);
        // A vanished object does not count toward count, but position still moves past it.
        if (!object) continue;
        SRow row;
        for (PropTag tag : columns) {
          auto value = db_->Property(*object, tag);
          // A missing property takes its column as an error value, so every row keeps one value
          // per column, in column order.
          row.push_back(value ? SPropValue{tag, std::move(*value)} : ErrorValue(tag));
        }
        found.push_back(std::move(row));
      }
      return found;
    });
    // The cursor moves only after Read has returned its batch. If Read throws, next keeps its old
    // value.
    next = position;
    // Appends to rows without clearing them; QueryRows does the clearing.
    for (auto& row : batch) rows.push_back(std::move(row));
  }

 private:
  std::shared_ptr<StoreDatabase> db_;
  std::vector<std::int64_t> ids_;
  std::vector<PropTag> columns_;
};

class MemoryRowSource final : public RowSource {
 public:
  MemoryRowSource(std::vector<PropMap> rows, std::vector<PropTag> columns)
      : rows_(std::move(rows)), columns_(std::move(columns)) {}
  std::vector<PropTag> DefaultColumns() const override { return columns_; }
  std::size_t Count() const override { return rows_.size(); }
  void Rows(std::size_t& next, std::uint32_t count, const std::vector<PropTag>& columns, SRowSet& rows) override {
    // taken counts only rows actually appended. Here no row is skipped, so up to count rows are
    // taken while any remain.
    for (std::uint32_t taken = 0; next < rows_.size() && taken < count; ++taken) {
      const PropMap& props = rows_[next++];
      SRow row;
      for (PropTag tag : columns) {
        auto it = props.find(tag);
        // Values are passed through AsGiven. Absent tags become error values in their column.
        row.push_back(it != props.end() ? SPropValue{tag, AsGiven(tag, it->second)} : ErrorValue(tag));
      }
      rows.push_back(std::move(row));
    }
  }

 private:
  std::vector<PropMap> rows_;
  std::vector<PropTag> columns_;
};

}  // namespace

std::unique_ptr<RowSource> StoredRows(std::shared_ptr<StoreDatabase> db, std::vector<std::int64_t> ids,
                                      std::vector<PropTag> defaultColumns) {
  return std::make_unique<StoredRowSource>(std::move(db), std::move(ids), std::move(defaultColumns));
}

std::unique_ptr<RowSource> MemoryRows(std::vector<PropMap> rows, std::vector<PropTag> defaultColumns) {
  return std::make_unique<MemoryRowSource>(std::move(rows), std::move(defaultColumns));
}

}  // namespace detail

using detail::Failure;
using detail::Guard;

// columns_ is read from source_, so source_ must already hold the moved-in source when columns_ is
// initialised.
Table::Table(std::unique_ptr<detail::RowSource> source) : source_(std::move(source)), columns_(source_->DefaultColumns()) {}
Table::~Table() = default;

// A rejected call leaves the old columns in place. Changing columns does not move the row cursor.
HRESULT Table::SetColumns(const std::vector<PropTag>& columns, std::uint32_t flags) {
  return Guard([&] {
    detail::CheckFlags(flags, MAPI_DEFERRED_ERRORS);
    if (columns.empty()) throw Failure(MAPI_E_INVALID_PARAMETER, "a table needs at least one column");
    columns_ = columns;
    return S_OK;
  });
}

// rows is cleared before Guard, so a failed call leaves it empty. next_ carries across calls, and
// once past the end each call returns S_OK with no rows.
HRESULT Table::QueryRows(std::uint32_t count, std::uint32_t flags, SRowSet& rows) {
  rows.clear();
  return Guard([&] {
    detail::CheckFlags(flags, 0);
    source_->Rows(next_, count, columns_, rows);
    return S_OK;
  });
}

// Count comes straight from the source. For stored rows this includes objects deleted since the
// table was made, so it can be larger than the number of rows QueryRows will return.
HRESULT Table::GetRowCount(std::uint32_t flags, std::uint32_t& count) {
  return Guard([&] {
    detail::CheckFlags(flags, 0);
    count = static_cast<std::uint32_t>(source_->Count());
    return S_OK;
  });
}

}  // namespace platform::mapi
