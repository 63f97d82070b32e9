// The stand-in's WebSocket sessions: the subprotocol's messages, subscriptions, reducers and
// procedures on one connection each. The HTTP side (standin.cpp) hands upgraded connections here.
#include <brotli/encode.h>
#include <zlib.h>

#include <boost/beast/websocket.hpp>
#include <deque>
#include <optional>
#include <set>
#include <variant>

#include "identity/internal.h"
#include "spacetimedb-client/bsatn/bsatn.h"
#include "tools/standin/internal.h"

namespace standin {

namespace websocket = beast::websocket;
namespace bsatn = spacetimedb::bsatn;

namespace {

std::int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

ByteVec GzipOf(bsatn::Bytes data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  ByteVec out(deflateBound(&z, data.size()) + 32);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

ByteVec BrotliOf(bsatn::Bytes data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  ByteVec out(size);
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        data.data(), &size, out.data());
  out.resize(size);
  return out;
}

// One server frame: the compression byte, then the payload encoded as it says.
ByteVec Frame(bsatn::Bytes payload, FrameCompression c) {
  ByteVec f{static_cast<std::uint8_t>(c)};
  if (c == FrameCompression::Gzip) {
    ByteVec z = GzipOf(payload);
    f.insert(f.end(), z.begin(), z.end());
  } else if (c == FrameCompression::Brotli) {
    ByteVec b = BrotliOf(payload);
    f.insert(f.end(), b.begin(), b.end());
  } else {
    f.insert(f.end(), payload.begin(), payload.end());
  }
  return f;
}

ByteVec AccountRow(const Account& a) {
  bsatn::Writer w;
  w.PutString(a.ID);
  bsatn::WriteByteArray(w, a.PublicKey);
  w.PutU64(a.Revision);
  w.PutString(a.DisplayName);
  return w.Take();
}

ByteVec AccountDetailsRow(const Account& a) {
  bsatn::Writer w;
  w.PutString(a.ID);
  bsatn::WriteByteArray(w, a.PublicKey);
  w.PutU64(a.Revision);
  w.PutString(a.Email);
  w.PutString(a.DisplayName);
  return w.Take();
}

// One query a subscription may hold: all rows of a table, or the account of one identifier.
struct Query {
  std::string Table;
  std::optional<std::string> AccountID;
};

std::optional<Query> ParseQuery(std::string_view q) {
  constexpr std::string_view select = "SELECT * FROM ";
  if (!q.starts_with(select)) return std::nullopt;
  q.remove_prefix(select.size());
  for (std::string_view t : {"account", "my_account", "ota_release", "ota_channel"}) {
    if (q == t) return Query{std::string(t), std::nullopt};
  }
  constexpr std::string_view byID = "account WHERE id = '";
  if (!q.starts_with(byID) || !q.ends_with("'")) return std::nullopt;
  q.remove_prefix(byID.size());
  q.remove_suffix(1);
  for (char c : q) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_';
    if (!ok) return std::nullopt;
  }
  return Query{"account", std::string(q)};
}

// Rows per table, as encoded bytes; what one query set shows a connection.
using TableRows = std::map<std::string, std::set<ByteVec>>;

void WriteRowList(bsatn::Writer& w, const std::vector<const ByteVec*>& rows) {
  w.PutSumTag(1);  // offsets: rows differ in size
  w.PutArrayLen(static_cast<std::uint32_t>(rows.size()));
  std::uint64_t at = 0;
  ByteVec data;
  for (const ByteVec* r : rows) {
    w.PutU64(at);
    at += r->size();
    data.insert(data.end(), r->begin(), r->end());
  }
  bsatn::WriteByteArray(w, data);
}

// The changes between two views of the query sets of one connection, as an array of query-set
// updates; `changed` tells whether any row differs.
void WriteUpdates(bsatn::Writer& w, const std::map<std::uint32_t, TableRows>& before,
                  const std::map<std::uint32_t, TableRows>& after, bool& changed) {
  changed = false;
  struct TableChange {
    std::string name;
    std::vector<const ByteVec*> inserts, deletes;
  };
  std::vector<std::pair<std::uint32_t, std::vector<TableChange>>> sets;
  static const TableRows none;
  for (const auto& [qs, now] : after) {
    auto it = before.find(qs);
    const TableRows& was = it == before.end() ? none : it->second;
    std::set<std::string> names;
    for (const auto& [n, _] : now) names.insert(n);
    for (const auto& [n, _] : was) names.insert(n);
    std::vector<TableChange> tables;
    static const std::set<ByteVec> empty;
    for (const auto& n : names) {
      auto a = now.find(n);
      auto b = was.find(n);
      const auto& rowsNow = a == now.end() ? empty : a->second;
      const auto& rowsWas = b == was.end() ? empty : b->second;
      TableChange c{n, {}, {}};
      for (const auto& r : rowsNow)
        if (!rowsWas.contains(r)) c.inserts.push_back(&r);
      for (const auto& r : rowsWas)
        if (!rowsNow.contains(r)) c.deletes.push_back(&r);
      if (!c.inserts.empty() || !c.deletes.empty()) tables.push_back(std::move(c));
    }
    if (!tables.empty()) sets.emplace_back(qs, std::move(tables));
  }
  w.PutArrayLen(static_cast<std::uint32_t>(sets.size()));
  for (const auto& [qs, tables] : sets) {
    changed = true;
    w.PutU32(qs);
    w.PutArrayLen(static_cast<std::uint32_t>(tables.size()));
    for (const auto& t : tables) {
      w.PutString(t.name);
      w.PutArrayLen(1);
      w.PutSumTag(0);  // persistent rows: inserts, then deletes
      WriteRowList(w, t.inserts);
      WriteRowList(w, t.deletes);
    }
  }
}

}  // namespace

// One WebSocket connection speaking the subprotocol.
class Conn : public std::enable_shared_from_this<Conn> {
 public:
  Conn(Server::Impl& srv, websocket::stream<beast::tcp_stream> ws, Switches sw)
      : srv_(srv), ws_(std::move(ws)), sw_(std::move(sw)) {
    identity::internal::RandomBytes(identity_);
    identity::internal::RandomBytes(connection_);
  }
  ~Conn() {
    if (counted_) srv_.open.fetch_sub(1);
  }

  std::uint64_t id = 0;

  void Accept(http::request<http::string_body> req) {
    req_ = std::move(req);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    const SubprotocolAnswer answer = sw_.Subprotocol;
    ws_.set_option(websocket::stream_base::decorator([answer](websocket::response_type& res) {
      if (answer == SubprotocolAnswer::Exact)
        res.set(http::field::sec_websocket_protocol, std::string(Subprotocol));
      if (answer == SubprotocolAnswer::Wrong)
        res.set(http::field::sec_websocket_protocol, "v1.json.spacetimedb");
    }));
    ws_.read_message_max(MaxClientMessage);
    ws_.async_accept(req_, [self = shared_from_this()](beast::error_code ec) { self->OnAccepted(ec); });
  }

  void Shut() {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
  }

  // What this connection's query sets show now of the accounts in `only`. A reducer changes one
  // account and at most one link, so the rows of all other accounts are the same before and after
  // and need not be looked at: the cost of a call does not grow with the number of accounts.
  std::map<std::uint32_t, TableRows> View(const std::set<std::string>& only) const {
    std::map<std::uint32_t, TableRows> v;
    for (const auto& [qs, queries] : subs_) v[qs] = Rows(queries, &only);
    return v;
  }

  // Sends the changes since `before`, if there are any, as a transaction update.
  void SendChanges(const std::map<std::uint32_t, TableRows>& before, const std::set<std::string>& touched) {
    bsatn::Writer w;
    w.PutSumTag(4);
    bool changed = false;
    WriteUpdates(w, before, View(touched), changed);
    if (changed) Send(w.Data());
  }

 private:
  enum class OutKind { Frame, Close, Drop };
  struct Out {
    OutKind kind;
    ByteVec data;
  };

  void OnAccepted(beast::error_code ec) {
    if (ec || srv_.closing) return;
    counted_ = true;
    srv_.open.fetch_add(1);
    id = srv_.nextConn++;
    srv_.conns[id] = weak_from_this();
    srv_.shutters[id] = [w = weak_from_this()] {
      if (auto c = w.lock()) c->Shut();
    };
    ws_.binary(true);
    if (!sw_.Silent) {
      bsatn::Writer w;
      w.PutSumTag(0);
      w.PutBytes(identity_);
      w.PutBytes(connection_);
      w.PutString("");  // connections are anonymous: no token is issued
      Send(w.Data());
      if (sw_.LargeFrameBytes >= 11) {
        // An ignorable one-off-query error padded so the whole frame has exactly the asked size;
        // never compressed, so the size on the wire is the size asked for.
        bsatn::Writer big;
        big.PutU8(0);
        big.PutSumTag(5);
        big.PutU32(0);
        big.PutSumTag(1);
        big.PutString(std::string(sw_.LargeFrameBytes - 11, 'x'));
        Queue({OutKind::Frame, big.Take()});
      }
      if (sw_.Close == CloseAfterHello::Normal) Queue({OutKind::Close, {}});
      if (sw_.Close == CloseAfterHello::Drop) Queue({OutKind::Drop, {}});
    }
    Read();
  }

  void Read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    if (ec) {
      Forget();
      return;
    }
    const auto* p = static_cast<const std::uint8_t*>(in_.data().data());
    ByteVec msg(p, p + in_.size());
    in_.consume(in_.size());
    if (!sw_.Silent && !Handle(msg)) {
      // A message we cannot read ends the connection, as a malformed peer deserves.
      Queue({OutKind::Close, {}});
      return;
    }
    Read();
  }

  void Forget() {
    srv_.conns.erase(id);
    srv_.shutters.erase(id);
  }

  void Send(bsatn::Bytes payload) { Queue({OutKind::Frame, Frame(payload, sw_.Compression)}); }

  void Queue(Out o) {
    if (cut_) return;
    const std::size_t cost = o.data.size() + FrameOverhead;
    // The bound is on the backlog, not on one message: a frame is taken while what waits is
    // under the limit, so the backlog stays below the limit plus one frame.
    if (queued_ >= srv_.settings.MaxOutgoingBytes) return Cut();
    queued_ += cost;
    out_.push_back(std::move(o));
    if (out_.size() == 1) Flush();
  }

  // Ends a connection that does not read what it asked for. The frame being written stays until
  // its handler has run: the socket may still hold its buffer.
  void Cut() {
    cut_ = true;
    srv_.Log(
        fmt::format("standin: connection {} is not reading; {} bytes were waiting to be sent; disconnected",
                    id, queued_));
    if (!out_.empty()) out_.erase(out_.begin() + 1, out_.end());
    Forget();
    Shut();
  }

  void Flush() {
    if (out_.empty() || srv_.closing || cut_) return;
    Out& o = out_.front();
    auto self = shared_from_this();
    if (o.kind == OutKind::Frame) {
      ws_.async_write(net::buffer(o.data), [self](beast::error_code ec, std::size_t) {
        if (ec) return self->Forget();
        self->queued_ -= self->out_.front().data.size() + FrameOverhead;
        self->out_.pop_front();
        self->Flush();
      });
    } else if (o.kind == OutKind::Close) {
      ws_.async_close(websocket::close_code::normal, [self](beast::error_code) { self->out_.clear(); });
    } else {
      out_.clear();
      Forget();
      Shut();
    }
  }

  // ---- Messages ----

  bool Handle(const ByteVec& msg) {
    bsatn::Reader r(msg);
    auto tag = r.GetSumTag();
    if (!tag) return false;
    auto req = r.GetU32();
    if (!req) return false;
    switch (*tag) {
      case 0: {  // subscribe
        auto qs = r.GetU32();
        auto n = r.GetArrayLen();
        if (!qs || !n) return false;
        std::vector<std::string> texts;
        for (std::uint32_t i = 0; i < *n; ++i) {
          auto s = r.GetString();
          if (!s) return false;
          texts.push_back(std::move(*s));
        }
        Subscribe(*req, *qs, texts);
        return true;
      }
      case 1: {  // unsubscribe
        auto qs = r.GetU32();
        auto flags = r.GetSumTag();
        if (!qs || !flags) return false;
        subs_.erase(*qs);
        bsatn::Writer w;
        w.PutSumTag(2);
        w.PutU32(*req);
        w.PutU32(*qs);
        w.PutSumTag(1);  // no rows
        Send(w.Data());
        return true;
      }
      case 2: {  // one-off query
        auto q = r.GetString();
        if (!q) return false;
        bsatn::Writer w;
        w.PutSumTag(5);
        w.PutU32(*req);
        w.PutSumTag(1);
        w.PutString("one-off queries are not supported");
        Send(w.Data());
        return true;
      }
      case 3:
      case 4: {  // reducer or procedure call
        auto flags = r.GetSumTag();
        auto name = r.GetString();
        if (!flags || !name) return false;
        auto args = bsatn::ReadByteArray(r);
        if (!args) return false;
        if (*tag == 3)
          CallReducer(*req, *name, *args);
        else
          CallProcedure(*req, *name, *args);
        return true;
      }
      default:
        return false;
    }
  }

  // The rows of `queries`, of all accounts or only of those in `only`.
  TableRows Rows(const std::vector<Query>& queries, const std::set<std::string>* only = nullptr) const {
    TableRows rows;
    for (const auto& q : queries) {
      auto& set = rows[q.Table];
      if (q.Table == "account" && only != nullptr) {
        for (const auto& id : *only) {
          if (q.AccountID && *q.AccountID != id) continue;
          if (auto it = srv_.accounts.find(id); it != srv_.accounts.end()) set.insert(AccountRow(it->second));
        }
      } else if (q.Table == "account") {
        for (const auto& [id, a] : srv_.accounts)
          if (!q.AccountID || *q.AccountID == id) set.insert(AccountRow(a));
      } else if (q.Table == "my_account" && linked_ && (only == nullptr || only->contains(*linked_))) {
        auto it = srv_.accounts.find(*linked_);
        if (it != srv_.accounts.end()) set.insert(AccountDetailsRow(it->second));
      }
    }
    return rows;
  }

  void Subscribe(std::uint32_t req, std::uint32_t qs, const std::vector<std::string>& texts) {
    std::vector<Query> queries;
    for (const auto& t : texts) {
      auto q = ParseQuery(t);
      if (!q) {
        bsatn::Writer w;
        w.PutSumTag(3);
        w.PutSumTag(0);
        w.PutU32(req);
        w.PutU32(qs);
        w.PutString(fmt::format("unsupported query: {}", Echo(t)));
        Send(w.Data());
        return;
      }
      queries.push_back(std::move(*q));
    }
    subs_[qs] = queries;
    const TableRows rows = Rows(queries);
    bsatn::Writer w;
    w.PutSumTag(1);
    w.PutU32(req);
    w.PutU32(qs);
    w.PutArrayLen(static_cast<std::uint32_t>(rows.size()));
    for (const auto& [table, set] : rows) {
      w.PutString(table);
      std::vector<const ByteVec*> list;
      for (const auto& r : set) list.push_back(&r);
      WriteRowList(w, list);
    }
    Send(w.Data());
  }

  void CallProcedure(std::uint32_t req, const std::string& name, bsatn::Bytes args) {
    const std::int64_t start = NowMicros();
    bsatn::Writer w;
    w.PutSumTag(7);
    if (name == "connection_ping" && args.size() == 8) {
      w.PutSumTag(0);
      bsatn::WriteByteArray(w, args);
    } else {
      w.PutSumTag(1);
      w.PutString(name == "connection_ping" ? std::string("invalid arguments for connection_ping")
                                            : fmt::format("no such procedure: {}", Echo(name)));
    }
    const std::int64_t now = NowMicros();
    w.PutI64(now);
    w.PutI64(now - start);
    w.PutU32(req);
    Send(w.Data());
  }

  // Checks a proof for `action` and `payload` against this connection; the proof's key and
  // sequence on success, the refusal text otherwise.
  struct Proof {
    identity::PublicKey key{};
    std::uint64_t sequence = 0;
  };
  std::variant<Proof, std::string> Check(bsatn::Bytes proof, std::string_view action,
                                         bsatn::Bytes payload) const {
    if (proof.size() != identity::ProofSize) return std::string("invalid proof");
    Proof p;
    std::copy_n(proof.begin(), 32, p.key.begin());
    std::uint64_t expiry = 0;
    for (int i = 0; i < 8; ++i) {
      p.sequence |= std::uint64_t{proof[32 + i]} << (8 * i);
      expiry |= std::uint64_t{proof[40 + i]} << (8 * i);
    }
    const auto expires = static_cast<std::int64_t>(expiry);
    const std::int64_t now = NowMicros();
    if (expires <= now) return std::string("proof expired");
    if (expires > now + MaxProofAheadMicros) return std::string("proof expiry too far ahead");
    identity::Context ctx;
    ctx.Database = srv_.databaseIdentity;
    ctx.Sender = identity_;
    ctx.Connection = connection_;
    const auto message = identity::internal::ProofMessage(ctx, p.key, p.sequence, expires, action, payload);
    if (!identity::internal::Verify(p.key, message, proof.subspan(48, 64)))
      return std::string("invalid proof signature");
    return p;
  }

  // The account a reducer call would change: the one its proof's key names. Nothing when the call
  // is malformed, which Run then refuses without changing anything.
  std::optional<std::string> Target(const std::string& name, bsatn::Bytes args) const {
    bsatn::Reader r(args);
    if (name == "set_account_email" || name == "set_account_display_name") {
      if (!r.GetString()) return std::nullopt;
    }
    auto proof = bsatn::ReadByteArray(r);
    if (!proof || proof->size() != identity::ProofSize) return std::nullopt;
    identity::PublicKey key{};
    std::copy_n(proof->begin(), key.size(), key.begin());
    auto id = identity::AccountID(key);
    if (!id) return std::nullopt;
    return *id;
  }

  // Runs a reducer against the shared accounts; the refusal text, or nothing when it committed.
  std::optional<std::string> Run(const std::string& name, bsatn::Bytes args) {
    bsatn::Reader r(args);
    std::string text;
    std::string_view action;
    enum { Register, Link, Email, Name } kind;
    if (name == "register_account")
      kind = Register, action = "account.register";
    else if (name == "link_account")
      kind = Link, action = "account.link";
    else if (name == "set_account_email")
      kind = Email, action = "account.set_email";
    else if (name == "set_account_display_name")
      kind = Name, action = "account.set_display_name";
    else
      return fmt::format("no such reducer: {}", Echo(name));
    if (kind == Email || kind == Name) {
      auto s = r.GetString();
      if (!s) return fmt::format("invalid arguments for {}", name);
      text = std::move(*s);
    }
    auto proof = bsatn::ReadByteArray(r);
    if (!proof || r.Remaining() != 0) return fmt::format("invalid arguments for {}", name);
    const bsatn::Bytes payload{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    auto checked = Check(*proof, action, payload);
    if (auto* refusal = std::get_if<std::string>(&checked)) return *refusal;
    const Proof& p = std::get<Proof>(checked);
    auto id = identity::AccountID(p.key);
    if (!id) return std::string("invalid public key");
    auto it = srv_.accounts.find(*id);
    if (kind == Register) {
      if (it != srv_.accounts.end()) return std::string("account already registered");
      if (p.sequence != 0) return std::string("a new account starts at revision 0");
      Account a;
      a.ID = *id;
      a.PublicKey = p.key;
      a.Revision = 1;
      srv_.accounts.emplace(*id, std::move(a));
      linked_ = *id;
      return std::nullopt;
    }
    if (it == srv_.accounts.end()) return std::string("account not found");
    Account& a = it->second;
    if (p.sequence != a.Revision)
      return fmt::format("stale proof: account is at revision {}, proof names {}", a.Revision, p.sequence);
    if (kind != Link && linked_ != *id) return std::string("connection is not linked to this account");
    if (kind != Link) {
      if (text.size() > MaxTextField)
        return fmt::format("{} is too long", kind == Email ? "e-mail address" : "display name");
      for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
          return fmt::format("{} has control characters", kind == Email ? "e-mail address" : "display name");
    }
    if (kind == Email) a.Email = text;
    if (kind == Name) a.DisplayName = text + sw_.AlterDisplayNames;
    a.Revision++;
    linked_ = *id;
    return std::nullopt;
  }

  void CallReducer(std::uint32_t req, const std::string& name, bsatn::Bytes args) {
    bsatn::Writer w;
    w.PutSumTag(6);
    w.PutU32(req);
    w.PutI64(NowMicros());
    std::optional<std::string> refusal;
    // Only the account the call names and the one this connection was linked to can change.
    std::set<std::string> touched;
    if (auto target = Target(name, args)) touched.insert(std::move(*target));
    if (linked_) touched.insert(*linked_);
    std::map<std::uint64_t, std::map<std::uint32_t, TableRows>> before;
    if (sw_.RefuseReducers) {
      refusal = sw_.RefusalMessage;
    } else {
      for (const auto& [cid, weak] : srv_.conns)
        if (auto c = weak.lock()) before[cid] = c->View(touched);
      refusal = Run(name, args);
    }
    if (refusal) {
      w.PutSumTag(2);
      bsatn::Writer msg;
      msg.PutString(*refusal);
      bsatn::WriteByteArray(w, msg.Data());
      Send(w.Data());
      return;
    }
    w.PutSumTag(0);
    bsatn::WriteByteArray(w, {});
    bool changed = false;
    WriteUpdates(w, before[id], View(touched), changed);
    Send(w.Data());
    for (const auto& [cid, weak] : srv_.conns) {
      if (cid == id) continue;
      if (auto c = weak.lock()) c->SendChanges(before[cid], touched);
    }
  }

  Server::Impl& srv_;
  websocket::stream<beast::tcp_stream> ws_;
  Switches sw_;
  std::array<std::uint8_t, 32> identity_{};
  std::array<std::uint8_t, 16> connection_{};
  bool counted_ = false;
  http::request<http::string_body> req_;
  beast::flat_buffer in_;
  std::deque<Out> out_;
  std::size_t queued_ = 0;  // cost of out_, as Queue counts it
  bool cut_ = false;        // cut for not reading: nothing more is queued
  std::map<std::uint32_t, std::vector<Query>> subs_;
  std::optional<std::string> linked_;  // the account this connection is linked to
};

void StartSession(Server::Impl& srv, beast::tcp_stream stream, http::request<http::string_body> req) {
  auto conn = std::make_shared<Conn>(srv, websocket::stream<beast::tcp_stream>(std::move(stream)),
                                     srv.CurrentSwitches());
  conn->Accept(std::move(req));
}

}  // namespace standin
