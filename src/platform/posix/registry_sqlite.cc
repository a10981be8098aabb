// On Linux each root is one SQLite database file (GetRegistryHivePath says
// where); SQLite's locking lets several threads and processes share it.
//
// The registry on SQLite: one database file per root, shared by every
// process of the user (HKEY_CURRENT_USER) or of the machine
// (HKEY_LOCAL_MACHINE).
//
// Schema (user_version 1):
//   reg_keys(id, view, folded_path, path)
//     view 32 or 64; folded_path is the key path with ASCII letters
//     lower-cased (the lookup key), path the display form as first created;
//     the root of each view is the row with the empty path. Every parent of
//     a key has its own row.
//   reg_values(key_id, folded_name, name, type, data)
//     type 1 REG_SZ, 2 REG_EXPAND_SZ, 4 REG_DWORD; data is UTF-8 TEXT for
//     the string types and an INTEGER for REG_DWORD.
//   registry: a read-only view joining both for people who look inside.
//
// Concurrency: the journal is in WAL mode (readers never block the writer)
// and stays on disk between connections, so that users without write
// access to a machine-wide store can still read it. Each write is one
// BEGIN IMMEDIATE transaction; a connection waits up to kBusyTimeoutMs for a
// lock, and SQLITE_BUSY that escapes that wait is retried. Within a process
// each root has one connection, opened on first use, guarded by a mutex and
// reopened when the store's location or file changes.
#include "platform/registry.h"

#include <errno.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "platform/known_folders.h"

namespace platform {
namespace {

constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;
constexpr int kBusyRetries = 40;
constexpr auto kBusyRetryPause = std::chrono::milliseconds(25);
constexpr size_t kMaxKeyComponentChars = 255;
constexpr size_t kMaxValueNameChars = 16383;

constexpr char kSchemaSql[] = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
  id INTEGER PRIMARY KEY,
  view INTEGER NOT NULL,
  folded_path TEXT NOT NULL,
  path TEXT NOT NULL,
  UNIQUE(view, folded_path));
CREATE TABLE IF NOT EXISTS reg_values(
  key_id INTEGER NOT NULL REFERENCES reg_keys(id) ON DELETE CASCADE,
  folded_name TEXT NOT NULL,
  name TEXT NOT NULL,
  type INTEGER NOT NULL,
  data,
  PRIMARY KEY(key_id, folded_name)) WITHOUT ROWID;
CREATE VIEW IF NOT EXISTS registry AS
  SELECT k.view AS view, k.path AS key_path, v.name AS value_name,
         CASE v.type WHEN 1 THEN 'REG_SZ' WHEN 2 THEN 'REG_EXPAND_SZ'
                     WHEN 4 THEN 'REG_DWORD' ELSE v.type END AS type,
         v.data AS data
  FROM reg_keys k JOIN reg_values v ON v.key_id = k.id;
PRAGMA user_version = 1;
)sql";

bool IsBusy(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

RegistryStatus StatusFromSqlite(sqlite3* db, int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return RegistryStatus::kOk;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return RegistryStatus::kBusy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return RegistryStatus::kAccessDenied;
    case SQLITE_CANTOPEN:
      return (errno == EACCES || errno == EPERM) ? RegistryStatus::kAccessDenied : RegistryStatus::kIoError;
    case SQLITE_ERROR:
      // A store that was created but never given its tables (another process
      // is still setting it up, or it is read-only) holds nothing.
      if (db && std::string_view(sqlite3_errmsg(db)).starts_with("no such table")) return RegistryStatus::kNotFound;
      return RegistryStatus::kIoError;
    default:
      return RegistryStatus::kIoError;
  }
}

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// One prepared statement; binds are 1-based as in SQLite.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    prepare_rc_ = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    statement_.reset(raw);
  }
  int prepare_rc() const { return prepare_rc_; }
  bool ok() const { return prepare_rc_ == SQLITE_OK && statement_; }

  void Bind(int index, std::string_view text) {
    sqlite3_bind_text(statement_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void Bind(int index, int64_t value) { sqlite3_bind_int64(statement_.get(), index, value); }

  // Steps once, retrying a busy store; SQLITE_ROW, SQLITE_DONE or an error.
  int Step() {
    int rc = sqlite3_step(statement_.get());
    for (int attempt = 0; IsBusy(rc) && attempt < kBusyRetries; ++attempt) {
      sqlite3_reset(statement_.get());
      std::this_thread::sleep_for(kBusyRetryPause);
      rc = sqlite3_step(statement_.get());
    }
    return rc;
  }

  int64_t ColumnInt(int column) { return sqlite3_column_int64(statement_.get(), column); }
  std::string ColumnText(int column) {
    const unsigned char* text = sqlite3_column_text(statement_.get(), column);
    int size = sqlite3_column_bytes(statement_.get(), column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size)) : std::string();
  }
  bool ColumnIsNull(int column) { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

 private:
  std::unique_ptr<sqlite3_stmt, StatementCloser> statement_;
  int prepare_rc_ = SQLITE_ERROR;
};

// Runs `sql` (no results), retrying a busy store.
int Exec(sqlite3* db, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  for (int attempt = 0; IsBusy(rc) && attempt < kBusyRetries; ++attempt) {
    std::this_thread::sleep_for(kBusyRetryPause);
    rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  }
  return rc;
}

// Runs `body` inside BEGIN IMMEDIATE ... COMMIT; rolls back when `body`
// does not return kOk or the commit fails.
template <typename Body>
RegistryStatus WriteTransaction(sqlite3* db, Body&& body) {
  int rc = Exec(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return StatusFromSqlite(db, rc);
  RegistryStatus status = body();
  if (status == RegistryStatus::kOk) {
    rc = Exec(db, "COMMIT");
    if (rc == SQLITE_OK) return RegistryStatus::kOk;
    status = StatusFromSqlite(db, rc);
  }
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return status;
}

struct DatabaseCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// The process's connection to one root's store.
struct Hive {
  std::mutex mutex;
  std::unique_ptr<sqlite3, DatabaseCloser> db;
  base::FilePath path;
  dev_t device = 0;
  ino_t inode = 0;
  bool writable = false;
};

Hive& HiveFor(RegistryRoot root) {
  static Hive hives[2];
  return hives[root == RegistryRoot::kLocalMachine ? 1 : 0];
}

// mkdir -p, giving `mode` to every directory it creates.
bool CreateDirectoryChain(const base::FilePath& path, mode_t mode) {
  base::FilePath partial;
  for (const auto& part : path) {
    partial /= part;
    if (mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

RegistryStatus StatusFromErrno(int error) {
  if (error == ENOENT || error == ENOTDIR) return RegistryStatus::kNotFound;
  if (error == EACCES || error == EPERM || error == EROFS) return RegistryStatus::kAccessDenied;
  return RegistryStatus::kIoError;
}

RegistryStatus PrepareNewConnection(sqlite3* db, bool writable) {
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 0);
  if (!writable) return RegistryStatus::kOk;
  int persist = 1;
  sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  int rc = Exec(db, "PRAGMA journal_mode=WAL");
  if (rc != SQLITE_OK) return StatusFromSqlite(db, rc);
  // Bounds the kept WAL after checkpoints, and empties it when the last
  // connection closes.
  Exec(db, "PRAGMA journal_size_limit=1048576");
  Exec(db, "PRAGMA synchronous=NORMAL");
  Exec(db, "PRAGMA foreign_keys=ON");
  {
    // Finalized before the transaction below: a statement left stepped
    // keeps a read snapshot open, and a connection holding one cannot wait
    // for the write lock (SQLite answers busy at once instead).
    Statement version(db, "PRAGMA user_version");
    if (!version.ok()) return StatusFromSqlite(db, version.prepare_rc());
    int step = version.Step();
    if (step != SQLITE_ROW) return StatusFromSqlite(db, step);
    if (version.ColumnInt(0) >= kSchemaVersion) return RegistryStatus::kOk;
  }
  return WriteTransaction(db, [db] {
    int exec_rc = sqlite3_exec(db, kSchemaSql, nullptr, nullptr, nullptr);
    return StatusFromSqlite(db, exec_rc);
  });
}

// SQLite opens the store and its -wal and -shm companions with plain
// blocking opens and reads: a pipe or device at any of them would stall
// every registry call of the run. Only regular files (or nothing) pass.
bool StoreFilesAreRegularOrAbsent(const base::FilePath& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string name = path.string() + suffix;
    struct stat st;
    if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      errno = EACCES;
      return false;
    }
  }
  return true;
}

// Makes hive.db a usable connection to the store of `root`. Without
// `for_write` a store that does not exist yet is not created: the answer
// is kNotFound (nothing is stored). With it, a store that exists but cannot
// be written gives kAccessDenied.
RegistryStatus EnsureConnection(Hive& hive, RegistryRoot root, bool for_write) {
  base::FilePath path = GetRegistryHivePath(root);
  if (path.empty()) return RegistryStatus::kIoError;
  struct stat st;
  bool exists = stat(path.c_str(), &st) == 0;
  int stat_error = exists ? 0 : errno;
  if (hive.db && exists && hive.path == path && hive.device == st.st_dev && hive.inode == st.st_ino) {
    return (for_write && !hive.writable) ? RegistryStatus::kAccessDenied : RegistryStatus::kOk;
  }
  hive.db.reset();
  if (!StoreFilesAreRegularOrAbsent(path)) return RegistryStatus::kIoError;
  // A missing file or a missing directory on the way both mean "no store
  // yet"; creating it then reports why it cannot exist.
  if (!exists && stat_error != ENOENT && stat_error != ENOTDIR) return StatusFromErrno(stat_error);
  if (!exists && !for_write) return RegistryStatus::kNotFound;
  if (!exists) {
    mode_t mode = (root == RegistryRoot::kLocalMachine && !std::getenv("TAVRIX_REGISTRY_ROOT")) ? 0755 : 0700;
    if (!CreateDirectoryChain(path.parent_path(), mode)) {
      int error = errno;
      return (error == EACCES || error == EPERM || error == EROFS) ? RegistryStatus::kAccessDenied
                                                                   : RegistryStatus::kIoError;
    }
  }
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (exists ? 0 : SQLITE_OPEN_CREATE);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  std::unique_ptr<sqlite3, DatabaseCloser> db(raw);
  if (rc != SQLITE_OK) {
    RegistryStatus status = StatusFromSqlite(nullptr, rc);
    if (!exists || for_write) return status;
    raw = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    db.reset(raw);
    if (rc != SQLITE_OK) return StatusFromSqlite(nullptr, rc);
  }
  // The machine-wide store is for every user to read, whatever the umask
  // of the process that created it; SQLite gives its -wal and -shm files
  // the mode of the database file.
  if (!exists && root == RegistryRoot::kLocalMachine && !std::getenv("TAVRIX_REGISTRY_ROOT")) chmod(path.c_str(), 0644);
  bool writable = sqlite3_db_readonly(db.get(), "main") == 0;
  RegistryStatus status = PrepareNewConnection(db.get(), writable);
  if (status != RegistryStatus::kOk) return status;
  if (stat(path.c_str(), &st) != 0) return StatusFromErrno(errno);
  hive.db = std::move(db);
  hive.path = path;
  hive.device = st.st_dev;
  hive.inode = st.st_ino;
  hive.writable = writable;
  return (for_write && !writable) ? RegistryStatus::kAccessDenied : RegistryStatus::kOk;
}

// A key path checked and brought into its stored forms.
struct KeyPath {
  std::string display;  // UTF-8, as given
  std::string folded;   // ASCII letters lower-cased
  std::vector<std::string> components;
};

std::optional<KeyPath> ParseKeyPath(std::u16string_view path) {
  KeyPath result;
  if (path.empty()) return result;
  size_t start = 0;
  while (true) {
    size_t end = path.find(u'\\', start);
    std::u16string_view component = path.substr(start, end == std::u16string_view::npos ? path.npos : end - start);
    if (component.empty() || component.size() > kMaxKeyComponentChars) return std::nullopt;
    result.components.push_back(base::UTF16ToUTF8(component));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  result.display = base::UTF16ToUTF8(path);
  result.folded = base::ToLowerASCII(result.display);
  return result;
}

std::optional<std::string> CheckValueName(std::u16string_view name) {
  if (name.size() > kMaxValueNameChars) return std::nullopt;
  return base::UTF16ToUTF8(name);
}

int ViewNumber(bool view64) { return view64 ? 64 : 32; }

// The id of the key, or nullopt when it does not exist; errors in *rc.
std::optional<int64_t> FindKey(sqlite3* db, int view, const std::string& folded, int* rc) {
  Statement find(db, "SELECT id FROM reg_keys WHERE view = ?1 AND folded_path = ?2");
  if (!find.ok()) {
    *rc = find.prepare_rc();
    return std::nullopt;
  }
  find.Bind(1, view);
  find.Bind(2, folded);
  *rc = find.Step();
  if (*rc == SQLITE_ROW) {
    *rc = SQLITE_OK;
    return find.ColumnInt(0);
  }
  if (*rc == SQLITE_DONE) *rc = SQLITE_OK;
  return std::nullopt;
}

// Creates the key and its missing parents (inside a write transaction);
// the key's id in *id.
RegistryStatus CreateKeyChain(sqlite3* db, int view, const KeyPath& key, int64_t* id) {
  std::string display;
  std::string folded;
  for (size_t i = 0; i <= key.components.size(); ++i) {
    if (i > 0) {
      if (i > 1) {
        display += '\\';
        folded += '\\';
      }
      display += key.components[i - 1];
      folded += base::ToLowerASCII(key.components[i - 1]);
    }
    Statement find(db, "SELECT id, path FROM reg_keys WHERE view = ?1 AND folded_path = ?2");
    if (!find.ok()) return StatusFromSqlite(db, find.prepare_rc());
    find.Bind(1, view);
    find.Bind(2, folded);
    int rc = find.Step();
    if (rc == SQLITE_ROW) {
      *id = find.ColumnInt(0);
      display = find.ColumnText(1);  // keep the case the key was created with
      continue;
    }
    if (rc != SQLITE_DONE) return StatusFromSqlite(db, rc);
    Statement insert(db, "INSERT INTO reg_keys(view, folded_path, path) VALUES(?1, ?2, ?3)");
    if (!insert.ok()) return StatusFromSqlite(db, insert.prepare_rc());
    insert.Bind(1, view);
    insert.Bind(2, folded);
    insert.Bind(3, display);
    rc = insert.Step();
    if (rc != SQLITE_DONE) return StatusFromSqlite(db, rc);
    *id = sqlite3_last_insert_rowid(db);
  }
  return RegistryStatus::kOk;
}

// The key's id for a write; the root rows are created on demand, any other
// key must still exist (kKeyDeleted otherwise).
RegistryStatus KeyForWrite(sqlite3* db, int view, const std::string& folded, int64_t* id) {
  int rc = SQLITE_OK;
  std::optional<int64_t> found = FindKey(db, view, folded, &rc);
  if (rc != SQLITE_OK) return StatusFromSqlite(db, rc);
  if (found) {
    *id = *found;
    return RegistryStatus::kOk;
  }
  if (!folded.empty()) return RegistryStatus::kKeyDeleted;
  return CreateKeyChain(db, view, KeyPath{}, id);
}

struct StoredValue {
  RegistryType type = RegistryType::kNone;
  std::string text;
  uint32_t dword = 0;
};

RegistryStatus ReadStoredValue(sqlite3* db, int view, const std::string& folded_key, const std::string& name,
                               StoredValue* value) {
  Statement read(db,
                 "SELECT k.id, v.type, v.data FROM reg_keys k "
                 "LEFT JOIN reg_values v ON v.key_id = k.id AND v.folded_name = ?3 "
                 "WHERE k.view = ?1 AND k.folded_path = ?2");
  if (!read.ok()) return StatusFromSqlite(db, read.prepare_rc());
  read.Bind(1, view);
  read.Bind(2, folded_key);
  read.Bind(3, base::ToLowerASCII(name));
  int rc = read.Step();
  if (rc == SQLITE_DONE) return folded_key.empty() ? RegistryStatus::kNotFound : RegistryStatus::kKeyDeleted;
  if (rc != SQLITE_ROW) return StatusFromSqlite(db, rc);
  if (read.ColumnIsNull(1)) return RegistryStatus::kNotFound;
  int64_t type = read.ColumnInt(1);
  switch (type) {
    case static_cast<int64_t>(RegistryType::kString):
    case static_cast<int64_t>(RegistryType::kExpandString):
      value->type = static_cast<RegistryType>(type);
      value->text = read.ColumnText(2);
      return RegistryStatus::kOk;
    case static_cast<int64_t>(RegistryType::kDword):
      value->type = RegistryType::kDword;
      value->dword = static_cast<uint32_t>(read.ColumnInt(2));
      return RegistryStatus::kOk;
    default:
      // Written by something else; report it as a type nobody here reads.
      value->type = RegistryType::kNone;
      return RegistryStatus::kOk;
  }
}

RegistryStatus Fail(RegistryStatus status) {
  if (status != RegistryStatus::kOk) errno = RegistryStatusToSystemError(status);
  return status;
}

bool HasView(uint32_t access, bool* view64) {
  bool want64 = access & kRegKeyWow64_64Key;
  bool want32 = access & kRegKeyWow64_32Key;
  if (want64 && want32) return false;
  *view64 = want64;
  return true;
}

// What every operation on an open key starts with, in this order: the key
// must be valid, hold the right the operation needs, and the operation's
// arguments must be well formed; then the store of the key's root is
// connected under the hive's lock, which is held until this object ends. A
// read that finds no store at all sees an empty root, and any other key as
// gone.
class KeyOperation {
 public:
  KeyOperation(const RegistryKey& key, bool has_right, bool arguments_ok, bool for_write)
      : hive_(HiveFor(key.root())),
        view_(ViewNumber(key.is_64bit_view())),
        folded_key_(base::ToLowerASCII(base::UTF16ToUTF8(key.path()))) {
    if (!key.Valid()) {
      status_ = RegistryStatus::kInvalidHandle;
    } else if (!has_right) {
      status_ = RegistryStatus::kAccessDenied;
    } else if (!arguments_ok) {
      status_ = RegistryStatus::kInvalidParameter;
    } else {
      lock_ = std::unique_lock(hive_.mutex);
      status_ = EnsureConnection(hive_, key.root(), for_write);
      if (!for_write && status_ == RegistryStatus::kNotFound && !folded_key_.empty()) {
        status_ = RegistryStatus::kKeyDeleted;
      }
    }
  }

  RegistryStatus status() const { return status_; }
  sqlite3* db() const { return hive_.db.get(); }
  int view() const { return view_; }
  const std::string& folded_key() const { return folded_key_; }

 private:
  Hive& hive_;
  std::unique_lock<std::mutex> lock_;
  int view_;
  std::string folded_key_;
  RegistryStatus status_ = RegistryStatus::kOk;
};

}  // namespace

const char* RegistryStatusName(RegistryStatus status) {
  switch (status) {
    case RegistryStatus::kOk: return "ok";
    case RegistryStatus::kNotFound: return "not found";
    case RegistryStatus::kAccessDenied: return "access denied";
    case RegistryStatus::kInvalidHandle: return "invalid handle";
    case RegistryStatus::kInvalidParameter: return "invalid parameter";
    case RegistryStatus::kBusy: return "busy";
    case RegistryStatus::kMoreData: return "more data";
    case RegistryStatus::kIoError: return "i/o error";
    case RegistryStatus::kKeyDeleted: return "key deleted";
    case RegistryStatus::kWrongType: return "wrong type";
  }
  return "unknown";
}

int RegistryStatusToSystemError(RegistryStatus status) {
  switch (status) {
    case RegistryStatus::kOk: return 0;
    case RegistryStatus::kNotFound: return ENOENT;
    case RegistryStatus::kAccessDenied: return EACCES;
    case RegistryStatus::kInvalidHandle: return EBADF;
    case RegistryStatus::kInvalidParameter: return EINVAL;
    case RegistryStatus::kBusy: return EBUSY;
    case RegistryStatus::kMoreData: return EOVERFLOW;
    case RegistryStatus::kIoError: return EIO;
    case RegistryStatus::kKeyDeleted: return ESTALE;
    case RegistryStatus::kWrongType: return ENOMSG;
  }
  return EIO;
}

std::u16string ExpandEnvironmentReferences(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find(u'%', pos);
    if (open == std::u16string_view::npos) break;
    size_t close = text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) break;
    result.append(text.substr(pos, open - pos));
    std::u16string_view name = text.substr(open + 1, close - open - 1);
    const char* value = name.empty() ? nullptr : std::getenv(base::UTF16ToUTF8(name).c_str());
    if (value) {
      result.append(base::UTF8ToUTF16(value));
    } else {
      result.append(text.substr(open, close - open + 1));
    }
    pos = close + 1;
  }
  result.append(text.substr(pos));
  return result;
}

base::FilePath GetRegistryHivePath(RegistryRoot root) {
  const char* override_root = std::getenv("TAVRIX_REGISTRY_ROOT");
  const char* file = root == RegistryRoot::kLocalMachine ? "hklm.sqlite" : "hkcu.sqlite";
  if (override_root && override_root[0]) return base::FilePath(override_root) / file;
  if (root == RegistryRoot::kLocalMachine) return base::FilePath("/var/lib/tavrix/registry") / file;
  base::FilePath data = GetKnownFolderPath(KnownFolder::kLocalAppData, false);
  if (data.empty()) return {};
  return data / "tavrix" / "registry" / file;
}

RegistryStatus RegistryKey::Init(RegistryRoot root, std::u16string_view path, uint32_t access, bool create) {
  Close();
  bool view64 = false;
  if (!HasView(access, &view64)) return Fail(RegistryStatus::kInvalidParameter);
  std::optional<KeyPath> key = ParseKeyPath(path);
  if (!key) return Fail(RegistryStatus::kInvalidParameter);
  Hive& hive = HiveFor(root);
  std::lock_guard lock(hive.mutex);
  RegistryStatus status = EnsureConnection(hive, root, create);
  if (status == RegistryStatus::kNotFound && key->components.empty()) status = RegistryStatus::kOk;  // the root always exists
  if (status != RegistryStatus::kOk) return Fail(status);
  sqlite3* db = hive.db.get();
  int view = ViewNumber(view64);
  if (create) {
    status = WriteTransaction(db, [&] {
      int64_t id = 0;
      return CreateKeyChain(db, view, *key, &id);
    });
  } else if (!key->components.empty()) {
    int rc = SQLITE_OK;
    std::optional<int64_t> found = FindKey(db, view, key->folded, &rc);
    status = rc != SQLITE_OK ? StatusFromSqlite(db, rc) : found ? RegistryStatus::kOk : RegistryStatus::kNotFound;
  }
  if (status != RegistryStatus::kOk) return Fail(status);
  root_ = root;
  view64_ = view64;
  access_ = access;
  path_ = std::u16string(path);
  valid_ = true;
  return RegistryStatus::kOk;
}

RegistryStatus RegistryKey::Create(RegistryRoot root, std::u16string_view path, uint32_t access) {
  return Init(root, path, access, /*create=*/true);
}

RegistryStatus RegistryKey::Open(RegistryRoot root, std::u16string_view path, uint32_t access) {
  return Init(root, path, access, /*create=*/false);
}

void RegistryKey::Close() {
  valid_ = false;
  access_ = 0;
  path_.clear();
}

RegistryStatus RegistryKey::WriteValue(std::u16string_view name, std::u16string_view value, RegistryType type) {
  if (type != RegistryType::kString && type != RegistryType::kExpandString) {
    return Fail(RegistryStatus::kInvalidParameter);
  }
  return WriteStored(name, type, base::UTF16ToUTF8(value), 0);
}

RegistryStatus RegistryKey::WriteValue(std::u16string_view name, uint32_t value) {
  return WriteStored(name, RegistryType::kDword, std::string(), value);
}

RegistryStatus RegistryKey::WriteStored(std::u16string_view name, RegistryType type, const std::string& text,
                                        uint32_t dword) {
  std::optional<std::string> utf8_name = CheckValueName(name);
  KeyOperation operation(*this, (access_ & kRegKeySetValue) != 0, utf8_name.has_value(), /*for_write=*/true);
  if (operation.status() != RegistryStatus::kOk) return Fail(operation.status());
  sqlite3* db = operation.db();
  RegistryStatus status = WriteTransaction(db, [&] {
    int64_t id = 0;
    RegistryStatus key_status = KeyForWrite(db, operation.view(), operation.folded_key(), &id);
    if (key_status != RegistryStatus::kOk) return key_status;
    // The name keeps the case it was first written with.
    Statement upsert(db,
                     "INSERT INTO reg_values(key_id, folded_name, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                     "ON CONFLICT(key_id, folded_name) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!upsert.ok()) return StatusFromSqlite(db, upsert.prepare_rc());
    upsert.Bind(1, id);
    upsert.Bind(2, base::ToLowerASCII(*utf8_name));
    upsert.Bind(3, *utf8_name);
    upsert.Bind(4, static_cast<int64_t>(type));
    if (type == RegistryType::kDword) {
      upsert.Bind(5, static_cast<int64_t>(dword));
    } else {
      upsert.Bind(5, text);
    }
    int rc = upsert.Step();
    return rc == SQLITE_DONE ? RegistryStatus::kOk : StatusFromSqlite(db, rc);
  });
  return Fail(status);
}

RegistryStatus RegistryKey::QueryValue(std::u16string_view name, RegistryType* type, std::u16string* raw_text) const {
  std::optional<std::string> utf8_name = CheckValueName(name);
  StoredValue stored;
  {
    KeyOperation operation(*this, (access_ & kRegKeyQueryValue) != 0, utf8_name.has_value(), /*for_write=*/false);
    if (operation.status() != RegistryStatus::kOk) return Fail(operation.status());
    RegistryStatus status =
        ReadStoredValue(operation.db(), operation.view(), operation.folded_key(), *utf8_name, &stored);
    if (status != RegistryStatus::kOk) return Fail(status);
  }
  if (type) *type = stored.type;
  if (raw_text) {
    bool is_text = stored.type == RegistryType::kString || stored.type == RegistryType::kExpandString;
    *raw_text = is_text ? base::UTF8ToUTF16(stored.text) : std::u16string();
  }
  return RegistryStatus::kOk;
}

RegistryStatus RegistryKey::ReadValue(std::u16string_view name, std::u16string* value, size_t max_chars) const {
  RegistryType type = RegistryType::kNone;
  std::u16string text;
  RegistryStatus status = QueryValue(name, &type, &text);
  if (status != RegistryStatus::kOk) return status;
  if (type != RegistryType::kString && type != RegistryType::kExpandString) return Fail(RegistryStatus::kWrongType);
  if (text.size() > max_chars) return Fail(RegistryStatus::kMoreData);
  if (type == RegistryType::kExpandString) {
    text = ExpandEnvironmentReferences(text);
    if (text.size() > max_chars) return Fail(RegistryStatus::kMoreData);
  }
  if (value) *value = std::move(text);
  return RegistryStatus::kOk;
}

RegistryStatus RegistryKey::ReadValueDW(std::u16string_view name, uint32_t* value) const {
  std::optional<std::string> utf8_name = CheckValueName(name);
  KeyOperation operation(*this, (access_ & kRegKeyQueryValue) != 0, utf8_name.has_value(), /*for_write=*/false);
  if (operation.status() != RegistryStatus::kOk) return Fail(operation.status());
  StoredValue stored;
  RegistryStatus status =
      ReadStoredValue(operation.db(), operation.view(), operation.folded_key(), *utf8_name, &stored);
  if (status != RegistryStatus::kOk) return Fail(status);
  if (stored.type != RegistryType::kDword) return Fail(RegistryStatus::kWrongType);
  if (value) *value = stored.dword;
  return RegistryStatus::kOk;
}

bool RegistryKey::HasValue(std::u16string_view name) const {
  return QueryValue(name, nullptr, nullptr) == RegistryStatus::kOk;
}

RegistryStatus RegistryKey::DeleteValue(std::u16string_view name) {
  std::optional<std::string> utf8_name = CheckValueName(name);
  KeyOperation operation(*this, (access_ & kRegKeySetValue) != 0, utf8_name.has_value(), /*for_write=*/true);
  if (operation.status() != RegistryStatus::kOk) return Fail(operation.status());
  sqlite3* db = operation.db();
  const std::string& folded_key = operation.folded_key();
  RegistryStatus status = WriteTransaction(db, [&] {
    int rc = SQLITE_OK;
    std::optional<int64_t> id = FindKey(db, operation.view(), folded_key, &rc);
    if (rc != SQLITE_OK) return StatusFromSqlite(db, rc);
    if (!id) return folded_key.empty() ? RegistryStatus::kNotFound : RegistryStatus::kKeyDeleted;
    Statement remove(db, "DELETE FROM reg_values WHERE key_id = ?1 AND folded_name = ?2");
    if (!remove.ok()) return StatusFromSqlite(db, remove.prepare_rc());
    remove.Bind(1, *id);
    remove.Bind(2, base::ToLowerASCII(*utf8_name));
    rc = remove.Step();
    if (rc != SQLITE_DONE) return StatusFromSqlite(db, rc);
    return sqlite3_changes(db) > 0 ? RegistryStatus::kOk : RegistryStatus::kNotFound;
  });
  return Fail(status);
}

RegistryStatus RegistryKey::DeleteKey(std::u16string_view subkey) {
  std::optional<KeyPath> sub = ParseKeyPath(subkey);
  KeyOperation operation(*this, (access_ & kRegKeySetValue) != 0, sub.has_value(), /*for_write=*/true);
  if (operation.status() != RegistryStatus::kOk) return Fail(operation.status());
  std::string target = operation.folded_key();
  if (!sub->folded.empty()) target = target.empty() ? sub->folded : target + "\\" + sub->folded;
  bool keep_target = sub->folded.empty();
  sqlite3* db = operation.db();
  int view = operation.view();
  RegistryStatus status = WriteTransaction(db, [&]() -> RegistryStatus {
    int rc = SQLITE_OK;
    std::optional<int64_t> id = FindKey(db, view, target, &rc);
    if (rc != SQLITE_OK) return StatusFromSqlite(db, rc);
    if (!id) {
      if (!keep_target) return RegistryStatus::kNotFound;
      return target.empty() ? RegistryStatus::kOk : RegistryStatus::kKeyDeleted;
    }
    // Descendants: every key of the view below the target. For the root
    // that is every key but the root row itself.
    const char* below =
        "view = ?1 AND folded_path <> '' AND (?2 = '' OR substr(folded_path, 1, length(?2) + 1) = ?2 || '\\')";
    std::string values_sql = std::string("DELETE FROM reg_values WHERE key_id IN (SELECT id FROM reg_keys WHERE (") +
                             below + ")" + (keep_target ? ") OR key_id = ?3" : " OR id = ?3)");
    std::string keys_sql = std::string("DELETE FROM reg_keys WHERE (") + below + ")" + (keep_target ? "" : " OR id = ?3");
    for (const std::string& sql : {values_sql, keys_sql}) {
      Statement remove(db, sql.c_str());
      if (!remove.ok()) return StatusFromSqlite(db, remove.prepare_rc());
      remove.Bind(1, view);
      remove.Bind(2, target);
      remove.Bind(3, *id);
      rc = remove.Step();
      if (rc != SQLITE_DONE) return StatusFromSqlite(db, rc);
    }
    return RegistryStatus::kOk;
  });
  return Fail(status);
}

}  // namespace platform
