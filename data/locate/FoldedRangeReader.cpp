#include "data/locate/FoldedRangeReader.h"

#include "data/engine/EngineError.h"
#include "data/engine/RowCursor.h"
#include "data/locate/FoldedChunk.h"
#include "data/locate/FoldedRead.h"
#include "data/locate/LocateSource.h"
#include "data/locate/Utf8Folder.h"
#include "data/records/CellValue.h"
#include "data/records/WorkerThreads.h"

#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {
// How many rows a read goes through between two looks at whether it should stop.
constexpr qint64 stopCheckRows = 4096;
// The first chunk of a range that a search may be waiting on holds this many records, each next
// one twice as many up to a full chunk, so that the search gets its first records soon. Every
// other range's chunks are full: each chunk costs a copy into memory of its own size and a
// handover, and a range that ranges still being read come before is not waited on yet.
constexpr qint32 firstChunkRecords = 1024;

// One range's read so far, each chunk handed over to the build's FoldedRead as it is sealed.
struct RangeRead {
    FoldedRead& Build;
    int Index;
    FoldedRead::Range Read;
    bool Waited = Build.LeadsRead(Index);

    bool Fills(const FoldedChunk& chunk) const
    {
        if (chunk.Full())
            return true;
        const std::size_t doublings = std::min<std::size_t>(Read.Chunks.size(), 6);
        return Waited && chunk.Count() >= firstChunkRecords << doublings;
    }
    void Seal(FoldedChunk& chunk)
    {
        Read.Chunks.push_back(chunk.Seal());
        Build.Hand(Index, Read.Chunks.back());
    }
};

void readValues(RowCursor& cursor, RangeRead& range, FoldedChunk& chunk, Utf8Folder& folder,
                const std::function<bool()>& giveUp)
{
    FoldedRead::Range& read = range.Read;
    while (cursor.Next()) {
        if (++read.Count % stopCheckRows == 0 && giveUp())
            throw FoldedRangeReader::GaveUp();
        const CellView value = cursor.Value(0);
        if (value.Type == CellType::Null)
            chunk.AppendNull();
        else if (value.Type == CellType::Text)
            chunk.Append(value.Bytes, folder);
        else
            chunk.Append(CellValue::Utf8(value), folder);
        if (range.Fills(chunk))
            range.Seal(chunk);
    }
}

// One range's values, folded with `folder` into `chunk`, a chunk kept whenever it fills. A value
// too large to read is held as NULL, which no search finds, and the read goes on from the record
// after it.
FoldedRead::Range readRange(LocateSource::Reader& reader, FoldedRead& build, int range, int field,
                            FoldedChunk& chunk, Utf8Folder& folder,
                            const std::function<bool()>& giveUp)
{
    RangeRead read{build, range, {}};
    for (;;) {
        try {
            readValues(*reader.Read(range, field, read.Read.Count), read, chunk, folder, giveUp);
            break;
        } catch (const EngineError& error) {
            if (error.Reason() != EngineError::Cause::TooBig)
                throw;
            qWarning().noquote() << error.Message();
            chunk.AppendNull();
            if (read.Fills(chunk))
                read.Seal(chunk);
            ++read.Read.Count;
        }
    }
    if (chunk.Count() > 0)
        read.Seal(chunk);
    return std::move(read.Read);
}
} // namespace

// Where readers are limited (a server's sessions), the first connects alone and says how many
// may read at once; otherwise it connects with the others. The others connect at once, each while
// the others connect, and once one cannot (a server with no session to spare) those that have
// not begun do not try: the readers connected read every range. The first reader's failure to
// connect is the read's.
void FoldedRangeReader::Read(LocateSource& source, int field, FoldedRead& read, int threads,
                             const std::function<void(int range)>& beforeRange,
                             const std::function<bool()>& giveUp)
{
    const int ranges = source.RangeCount();
    std::unique_ptr<LocateSource::Reader> first = source.NewReader();
    const bool limited = first->ReadersLimited();
    if (limited)
        first->Connect();
    const int readers = std::min(ranges, first->ParallelReaders(std::min(threads, ranges)));
    std::atomic<int> next = 0;
    std::atomic<bool> failed = false;
    std::mutex connecting;
    bool refused = false;
    const auto stops = [&] {
        return failed || giveUp();
    };
    const auto connects = [&](LocateSource::Reader& reader) {
        {
            const std::lock_guard lock(connecting);
            if (refused || next >= ranges || stops())
                return false;
        }
        try {
            reader.Connect();
            return true;
        } catch (const std::exception& error) {
            qWarning().noquote() << "A reader of the locate index cannot connect:" << error.what();
            const std::lock_guard lock(connecting);
            refused = true;
            return false;
        }
    };
    WorkerThreads::Run(readers, [&](int thread) {
        try {
            std::unique_ptr<LocateSource::Reader> reader;
            if (thread == 0) {
                reader = std::move(first);
                if (!limited)
                    reader->Connect();
            } else {
                reader = source.NewReader();
                if (!connects(*reader))
                    return;
            }
            FoldedChunk filling;
            Utf8Folder folder;
            for (int r = next++; r < ranges && !failed; r = next++) {
                beforeRange(r);
                FoldedRead::Range range =
                    readRange(*reader, read, r, field, filling, folder, stops);
                source.RangeRead(r, range.Count);
                read.Finish(r, std::move(range));
            }
        } catch (...) {
            failed = true;
            throw;
        }
    });
}
