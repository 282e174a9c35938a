#include "runtime/dbf/ntx.hpp"

#include "runtime/dbf/table.hpp"

namespace rt::dbf {

struct NtxIndex::Page {};

NtxIndex::~NtxIndex() = default;

Status NtxIndex::buildKey(const Table& table, std::string* key) const { return spec_.build(table, key); }
Status NtxIndex::first(Entry*, bool* ok) { *ok = false; return Status::Ok(); }
Status NtxIndex::last(Entry*, bool* ok) { *ok = false; return Status::Ok(); }
Status NtxIndex::next(const Entry&, Entry*, bool* ok) { *ok = false; return Status::Ok(); }
Status NtxIndex::prev(const Entry&, Entry*, bool* ok) { *ok = false; return Status::Ok(); }
Status NtxIndex::seek(std::string_view, bool, Entry*, bool* found, bool* ok) { *found = *ok = false; return Status::Ok(); }
Status NtxIndex::insert(std::string_view, uint32_t) { return Status::Ok(); }
Status NtxIndex::remove(std::string_view, uint32_t) { return Status::Ok(); }
Status NtxIndex::rebuild(Table&) { return Status::Ok(); }

}  // namespace rt::dbf
namespace rt::dbf {
std::string NumericKey(double, int len, int) { return std::string(size_t(len), '0'); }
std::string DateKey(int32_t) { return std::string(8, ' '); }
std::string DescendKey(std::string_view key) { return std::string(key); }
Status NtxIndex::Open(const std::string& path, const Table&, KeyEvaluator&, std::unique_ptr<NtxIndex>*) { return Status::Make(StatusCode::kNotFound, path, "n/a"); }
Status NtxIndex::Create(const std::string& path, Table&, const std::string&, KeyEvaluator&, bool, std::unique_ptr<NtxIndex>*) { return Status::Make(StatusCode::kNotFound, path, "n/a"); }
Status NtxIndex::all(std::vector<Entry>*) { return Status::Ok(); }
}
