/*
 * Encodes client requests and decodes server messages in BSATN: each message starts with a sum tag
 * that picks its kind, and its fields follow in a fixed order. Every reader stops at the first
 * failed read and returns that error. Every array reserve is first capped by BoundedCount against
 * the bytes left, so a large claimed count in a short frame cannot force a large allocation. The
 * server message encoders write fields in the order the matching readers take them. Payload either
 * borrows bytes or owns a malloc'd block.
 */
#include "spacetimedb-client/client/protocol/protocol.h"

#include <cstdlib>

#include "korrin/base/try.h"

namespace spacetimedb::protocol {

using bsatn::Reader;
using bsatn::Writer;
using korrin::Fail;

// The payload only borrows `b`, so those bytes must outlive it.
Payload Payload::View(Bytes b) {
  Payload p;
  p.view_ = b;
  return p;
}

// Takes ownership of `data`; the block is released with std::free, so it must come from malloc or
// realloc, as the decompression output does.
Payload Payload::Own(std::uint8_t* data, std::size_t size) {
  Payload p;
  p.owned_.reset(data);
  p.view_ = Bytes(data, size);
  return p;
}

// Pairs with the malloc/realloc growth of decompression buffers; a block from new would not be
// freed correctly here.
void Payload::Free::operator()(std::uint8_t* p) const { std::free(p); }

// ---- Client messages ----------------------------------------------------------------------------

void Subscribe::WriteBsatn(Writer& w) const {
  // Each of the five request writers starts with its own tag, 0 through 4, which tells the server
  // which request follows.
  w.PutSumTag(0);
  w.PutU32(RequestID);
  w.PutU32(QuerySetID);
  w.PutArrayLen(static_cast<std::uint32_t>(QueryStrings.size()));
  for (const auto& q : QueryStrings) w.PutString(q);
}

void Unsubscribe::WriteBsatn(Writer& w) const {
  w.PutSumTag(1);
  w.PutU32(RequestID);
  w.PutU32(QuerySetID);
  // Flags travel as a single byte whatever the enum's underlying type.
  w.PutU8(static_cast<std::uint8_t>(Flags));
}

void OneOffQuery::WriteBsatn(Writer& w) const {
  w.PutSumTag(2);
  w.PutU32(RequestID);
  w.PutString(QueryString);
}

void CallReducer::WriteBsatn(Writer& w) const {
  w.PutSumTag(3);
  w.PutU32(RequestID);
  w.PutU8(Flags);
  w.PutString(Reducer);
  // The call's arguments go last, after the reducer name, as a byte array.
  bsatn::WriteByteArray(w, Args);
}

void CallProcedure::WriteBsatn(Writer& w) const {
  w.PutSumTag(4);
  w.PutU32(RequestID);
  w.PutU8(Flags);
  w.PutString(Procedure);
  bsatn::WriteByteArray(w, Args);
}

// ---- Row lists ----------------------------------------------------------------------------------

std::vector<Bytes> BsatnRowList::Rows() const {
  std::vector<Bytes> rows;
  if (RowsData.empty()) return rows;
  const std::size_t n = RowsData.size();
  // Fixed hint: rows are consecutive RowSize slices, and a trailing partial row is dropped. With
  // 10 bytes and RowSize 4, rows start at 0 and 4, and bytes 8 and 9 are ignored.
  if (const auto* fixed = std::get_if<FixedSizeHint>(&SizeHint)) {
    const std::size_t s = fixed->RowSize;
    // A zero size would never advance `at`, so it yields no rows instead.
    if (s == 0) return rows;
    rows.reserve(n / s);
    for (std::size_t at = 0; at + s <= n; at += s) rows.push_back(RowsData.subspan(at, s));
    return rows;
  }
  const auto& offsets = std::get<RowOffsetsHint>(SizeHint).Offsets;
  rows.reserve(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    const std::uint64_t start = offsets[i];
    // Each row runs to the next offset, and the last one to the end of the data. Offsets {0, 3}
    // over 8 bytes give rows [0,3) and [3,8).
    const std::uint64_t end = i + 1 < offsets.size() ? offsets[i + 1] : n;
    // Offsets outside the data or running backwards are skipped rather than failing, so Rows can
    // return fewer entries than Len reports.
    if (start > n || end > n || end < start) continue;
    rows.push_back(RowsData.subspan(start, end - start));
  }
  return rows;
}

// Agrees with Rows only for well-formed lists: it counts every offset, including ones Rows would
// skip, and for fixed rows it uses floor division.
std::size_t BsatnRowList::Len() const {
  if (RowsData.empty()) return 0;
  if (const auto* fixed = std::get_if<FixedSizeHint>(&SizeHint)) {
    return fixed->RowSize == 0 ? 0 : RowsData.size() / fixed->RowSize;
  }
  return std::get<RowOffsetsHint>(SizeHint).Offsets.size();
}

Result<BsatnRowList> ReadBsatnRowList(Reader& r) {
  BsatnRowList l;
  KORRIN_TRY(tag, r.GetSumTag());
  if (tag == 0) {
    KORRIN_TRY(size, r.GetU16());
    l.SizeHint = FixedSizeHint{size};
  } else if (tag == 1) {
    KORRIN_TRY(count, r.GetArrayLen());
    RowOffsetsHint h;
    // Eight bytes per u64 offset bound the reserve; a count larger than the frame holds still
    // fails at the first GetU64 past the end.
    h.Offsets.reserve(bsatn::BoundedCount(r, count, 8));
    for (std::uint32_t i = 0; i < count; ++i) {
      KORRIN_TRY(off, r.GetU64());
      h.Offsets.push_back(off);
    }
    l.SizeHint = std::move(h);
  } else {
    return Fail(bsatn::InvalidTag(tag, "RowSizeHint"));
  }
  KORRIN_TRY(data, bsatn::ReadByteArray(r));
  l.RowsData = data;
  return l;
}

// ---- Server messages ----------------------------------------------------------------------------

namespace {

// Reads `count` elements with `readOne`, reserving only what the remaining bytes can hold
// (`minSize` is the smallest encoding of one element).
template <typename T, typename F>
Result<std::vector<T>> readArray(Reader& r, std::size_t minSize, F&& readOne) {
  // The loop reads all `count` elements even when the reserve was capped, so the capped reserve
  // only avoids the up-front allocation and never shortens the result.
  KORRIN_TRY(count, r.GetArrayLen());
  std::vector<T> out;
  out.reserve(bsatn::BoundedCount(r, count, minSize));
  for (std::uint32_t i = 0; i < count; ++i) {
    KORRIN_TRY(v, readOne(r));
    out.push_back(std::move(v));
  }
  return out;
}

Result<SingleTableRows> readSingleTableRows(Reader& r) {
  SingleTableRows t;
  KORRIN_TRY(name, r.GetString());
  KORRIN_TRY(rows, ReadBsatnRowList(r));
  t.TableName = std::move(name);
  t.Rows = std::move(rows);
  return t;
}

// Smallest encodings: a string is 4 bytes, a row list 1 + 2 + 4.
constexpr std::size_t minRowList = 7;

Result<QueryRows> readQueryRows(Reader& r) {
  // Eleven bytes per table: the four-byte string length of its name plus the smallest row list.
  KORRIN_TRY(tables, readArray<SingleTableRows>(r, 4 + minRowList, readSingleTableRows));
  return QueryRows{std::move(tables)};
}

Result<TableUpdateRows> readTableUpdateRows(Reader& r) {
  KORRIN_TRY(tag, r.GetSumTag());
  if (tag == 0) {
    KORRIN_TRY(ins, ReadBsatnRowList(r));
    KORRIN_TRY(del, ReadBsatnRowList(r));
    return PersistentTableRows{std::move(ins), std::move(del)};
  }
  if (tag == 1) {
    KORRIN_TRY(ev, ReadBsatnRowList(r));
    return EventTableRows{std::move(ev)};
  }
  return Fail(bsatn::InvalidTag(tag, "TableUpdateRows"));
}

Result<TableUpdate> readTableUpdate(Reader& r) {
  KORRIN_TRY(name, r.GetString());
  // One sum tag byte plus the smallest row list.
  KORRIN_TRY(rows, readArray<TableUpdateRows>(r, 1 + minRowList, readTableUpdateRows));
  return TableUpdate{std::move(name), std::move(rows)};
}

Result<QuerySetUpdate> readQuerySetUpdate(Reader& r) {
  KORRIN_TRY(id, r.GetU32());
  // Eight bytes per table update: an empty name's length and an empty array length. The same eight
  // bytes bound a query set update, a u32 id plus an array length.
  KORRIN_TRY(tables, readArray<TableUpdate>(r, 8, readTableUpdate));
  return QuerySetUpdate{id, std::move(tables)};
}

Result<std::vector<QuerySetUpdate>> readQuerySetUpdates(Reader& r) {
  return readArray<QuerySetUpdate>(r, 8, readQuerySetUpdate);
}

// Tag 0 carries return bytes and row updates, tag 1 carries nothing, tag 2 carries error bytes,
// and tag 3 carries a message.
Result<ReducerOutcome> readReducerOutcome(Reader& r) {
  KORRIN_TRY(tag, r.GetSumTag());
  switch (tag) {
    case 0: {
      KORRIN_TRY(ret, bsatn::ReadByteArray(r));
      KORRIN_TRY(updates, readQuerySetUpdates(r));
      return ReducerOk{ret, std::move(updates)};
    }
    case 1:
      return ReducerOkEmpty{};
    case 2: {
      KORRIN_TRY(v, bsatn::ReadByteArray(r));
      return ReducerErr{v};
    }
    case 3: {
      KORRIN_TRY(msg, r.GetString());
      return ReducerInternalError{std::move(msg)};
    }
    default:
      return Fail(bsatn::InvalidTag(tag, "ReducerOutcome"));
  }
}

Result<ProcedureStatus> readProcedureStatus(Reader& r) {
  KORRIN_TRY(tag, r.GetSumTag());
  if (tag == 0) {
    KORRIN_TRY(v, bsatn::ReadByteArray(r));
    return ProcedureReturned{v};
  }
  if (tag == 1) {
    KORRIN_TRY(msg, r.GetString());
    return ProcedureInternalError{std::move(msg)};
  }
  return Fail(bsatn::InvalidTag(tag, "ProcedureStatus"));
}

}  // namespace

Result<ServerMessage> ReadServerMessage(Reader& r) {
  KORRIN_TRY(tag, r.GetSumTag());
  switch (tag) {
    case 0: {
      KORRIN_TRY(id, types::ReadIdentity(r));
      KORRIN_TRY(conn, types::ReadConnectionId(r));
      KORRIN_TRY(token, r.GetString());
      return InitialConnection{id, conn, std::move(token)};
    }
    case 1: {
      KORRIN_TRY(req, r.GetU32());
      KORRIN_TRY(qs, r.GetU32());
      KORRIN_TRY(rows, readQueryRows(r));
      return SubscribeApplied{req, qs, std::move(rows)};
    }
    case 2: {
      KORRIN_TRY(req, r.GetU32());
      KORRIN_TRY(qs, r.GetU32());
      // The rows are optional here, unlike in SubscribeApplied.
      KORRIN_TRY(rows, bsatn::ReadOption(r, readQueryRows));
      return UnsubscribeApplied{req, qs, std::move(rows)};
    }
    case 3: {
      // The request id is optional and comes before the query set id.
      KORRIN_TRY(req, bsatn::ReadOption(r, [](Reader& rr) { return rr.GetU32(); }));
      KORRIN_TRY(qs, r.GetU32());
      KORRIN_TRY(text, r.GetString());
      return SubscriptionError{req, qs, std::move(text)};
    }
    case 4: {
      KORRIN_TRY(sets, readQuerySetUpdates(r));
      return TransactionUpdate{std::move(sets)};
    }
    case 5: {
      OneOffQueryResult m;
      KORRIN_TRY(req, r.GetU32());
      m.RequestID = req;
      // Only one of Rows and Error is filled; the other is left empty.
      KORRIN_TRY(which, r.GetSumTag());
      if (which == 0) {
        KORRIN_TRY(rows, readQueryRows(r));
        m.Rows = std::move(rows);
      } else if (which == 1) {
        KORRIN_TRY(text, r.GetString());
        m.Error = std::move(text);
      } else {
        return Fail(bsatn::InvalidTag(which, "OneOffQueryResult.result"));
      }
      return m;
    }
    case 6: {
      KORRIN_TRY(req, r.GetU32());
      KORRIN_TRY(ts, types::ReadTimestamp(r));
      KORRIN_TRY(outcome, readReducerOutcome(r));
      return ReducerResult{req, ts, std::move(outcome)};
    }
    // This message puts its status first and its request id last, unlike the others, which lead
    // with the request id.
    case 7: {
      KORRIN_TRY(status, readProcedureStatus(r));
      KORRIN_TRY(ts, types::ReadTimestamp(r));
      KORRIN_TRY(dur, types::ReadTimeDuration(r));
      KORRIN_TRY(req, r.GetU32());
      return ProcedureResult{std::move(status), ts, dur, req};
    }
    default:
      return Fail(bsatn::InvalidTag(tag, "ServerMessage"));
  }
}

// ---- Server message encoders (for peers and tests) ----------------------------------------------

namespace {

void writeQueryRows(Writer& w, const QueryRows& q) {
  w.PutArrayLen(static_cast<std::uint32_t>(q.Tables.size()));
  for (const auto& t : q.Tables) {
    w.PutString(t.TableName);
    WriteBsatnRowList(w, t.Rows);
  }
}

void writeQuerySetUpdates(Writer& w, const std::vector<QuerySetUpdate>& sets) {
  w.PutArrayLen(static_cast<std::uint32_t>(sets.size()));
  for (const auto& s : sets) {
    w.PutU32(s.QuerySetID);
    w.PutArrayLen(static_cast<std::uint32_t>(s.Tables.size()));
    for (const auto& t : s.Tables) {
      w.PutString(t.TableName);
      w.PutArrayLen(static_cast<std::uint32_t>(t.Rows.size()));
      for (const auto& rows : t.Rows) {
        w.PutSumTag(static_cast<std::uint8_t>(rows.index()));
        if (const auto* p = std::get_if<PersistentTableRows>(&rows)) {
          WriteBsatnRowList(w, p->Inserts);
          WriteBsatnRowList(w, p->Deletes);
        } else {
          WriteBsatnRowList(w, std::get<EventTableRows>(rows).Events);
        }
      }
    }
  }
}

// Lets std::visit take one lambda per alternative.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

}  // namespace

void WriteBsatnRowList(Writer& w, const BsatnRowList& l) {
  // The tag is the variant index, so FixedSizeHint must stay the first alternative and
  // RowOffsetsHint the second, matching tags 0 and 1 in ReadBsatnRowList.
  w.PutSumTag(static_cast<std::uint8_t>(l.SizeHint.index()));
  if (const auto* fixed = std::get_if<FixedSizeHint>(&l.SizeHint)) {
    w.PutU16(fixed->RowSize);
  } else {
    const auto& offsets = std::get<RowOffsetsHint>(l.SizeHint).Offsets;
    w.PutArrayLen(static_cast<std::uint32_t>(offsets.size()));
    for (std::uint64_t o : offsets) w.PutU64(o);
  }
  bsatn::WriteByteArray(w, l.RowsData);
}

void WriteServerMessage(Writer& w, const ServerMessage& m) {
  // The tag is the variant index, so the alternatives of ServerMessage must stay in the order of
  // the tags that ReadServerMessage switches on.
  w.PutSumTag(static_cast<std::uint8_t>(m.index()));
  std::visit(overloaded{
                 [&](const InitialConnection& x) {
                   x.Identity.WriteBsatn(w);
                   x.ConnectionID.WriteBsatn(w);
                   w.PutString(x.Token);
                 },
                 [&](const SubscribeApplied& x) {
                   w.PutU32(x.RequestID);
                   w.PutU32(x.QuerySetID);
                   writeQueryRows(w, x.Rows);
                 },
                 [&](const UnsubscribeApplied& x) {
                   w.PutU32(x.RequestID);
                   w.PutU32(x.QuerySetID);
                   // Tag 0 is followed by the rows when present; tag 1 stands alone when they are
                   // absent.
                   w.PutSumTag(x.Rows ? 0 : 1);
                   if (x.Rows) writeQueryRows(w, *x.Rows);
                 },
                 [&](const SubscriptionError& x) {
                   // Same option layout for the request id: tag 0 and the value, or tag 1 alone.
                   w.PutSumTag(x.RequestID ? 0 : 1);
                   if (x.RequestID) w.PutU32(*x.RequestID);
                   w.PutU32(x.QuerySetID);
                   w.PutString(x.Error);
                 },
                 [&](const TransactionUpdate& x) { writeQuerySetUpdates(w, x.QuerySets); },
                 [&](const OneOffQueryResult& x) {
                   w.PutU32(x.RequestID);
                   // When Rows is set it wins over any Error; with neither set, the error branch
                   // is written with an empty string.
                   if (x.Rows) {
                     w.PutSumTag(0);
                     writeQueryRows(w, *x.Rows);
                   } else {
                     w.PutSumTag(1);
                     w.PutString(x.Error.value_or(""));
                   }
                 },
                 [&](const ReducerResult& x) {
                   w.PutU32(x.RequestID);
                   x.Timestamp.WriteBsatn(w);
                   // The outcome's variant index is its tag, so ReducerOutcome's alternatives must
                   // stay in the order readReducerOutcome expects.
                   w.PutSumTag(static_cast<std::uint8_t>(x.Outcome.index()));
                   std::visit(overloaded{
                                  [&](const ReducerOk& o) {
                                    bsatn::WriteByteArray(w, o.RetValue);
                                    writeQuerySetUpdates(w, o.TransactionUpdate);
                                  },
                                  [&](const ReducerOkEmpty&) {},
                                  [&](const ReducerErr& o) { bsatn::WriteByteArray(w, o.Value); },
                                  [&](const ReducerInternalError& o) { w.PutString(o.Message); },
                              },
                              x.Outcome);
                 },
                 [&](const ProcedureResult& x) {
                   w.PutSumTag(static_cast<std::uint8_t>(x.Status.index()));
                   // Any status other than ProcedureReturned is written as an internal error with
                   // its message, matching the two tags readProcedureStatus accepts.
                   if (const auto* v = std::get_if<ProcedureReturned>(&x.Status)) {
                     bsatn::WriteByteArray(w, v->Value);
                   } else {
                     w.PutString(std::get<ProcedureInternalError>(x.Status).Message);
                   }
                   x.Timestamp.WriteBsatn(w);
                   x.TotalHostExecutionDuration.WriteBsatn(w);
                   w.PutU32(x.RequestID);
                 },
             },
             m);
}

}  // namespace spacetimedb::protocol
