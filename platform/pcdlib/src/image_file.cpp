#include "image_file.h"

#include "deliver.h"
#include "memory.h"
#include "pcdlib/pcdlib_status.h"
#include "settings.h"
#include "workers.h"

namespace pcd {

int16_t ImageFile::Open(Source* source, ImageFile** image) {
    *image = nullptr;
    ImageFile* im = New<ImageFile>();
    if (im == nullptr) {
        source->Destroy();
        return PCD_ERR_MEMORY;
    }
    const int16_t st = im->coded_.map().Read(source);
    if (st != PCD_OK) {
        Close(im);
        return st;
    }
    *image = im;
    return PCD_OK;
}

void ImageFile::Close(ImageFile* image) {
    if (image == nullptr)
        return;
    Source* s = image->coded_.map().source();
    Delete(image);
    if (s != nullptr)
        s->Destroy();
}

// Makes the cache or the row index serve the read: whole planes when the
// level is uncoded or its planes fit the memory limit, a row index
// otherwise. What served another level goes first.
int16_t ImageFile::Prepare(const RectRequest& req, bool chroma) {
    const int level = req.level;
    const int64_t whole =
        static_cast<int64_t>(kLevelWidth[level]) * kLevelHeight[level] * (chroma ? 3 : 2) / 2;
    index_.Clear();
    cache_.KeepFor(level, chroma);
    int16_t st;
    if (level <= kLevelBase || whole <= MemoryLimit()) {
        // A coded level's first rounds come after steps on this thread
        // alone (the uncoded level below, the tables).
        if (level > kLevelBase)
            WarmTasks(Threads());
        st = cache_.Fill(coded_, level, chroma, req);
    } else {
        cache_.Clear();
        st = index_.Build(coded_, level, chroma, req);
    }
    if (st != PCD_OK)
        cache_.Clear();
    return st;
}

void ImageFile::EndWalk() {
    if (walk_.active()) {
        cache_.Clear();
        walk_.End(cache_.held());
    }
}

bool ImageFile::BeginWalk(const RectRequest& req, bool chroma, int16_t* status) {
    EndWalk();
    if (cache_.Serves(req.level, chroma) || index_.Serves(req.level, chroma) ||
        !BandWalk::Begins(req))
        return false;
    index_.Clear();
    cache_.KeepFor(req.level, chroma);
    const int16_t st = walk_.Begin(coded_, chroma, req, cache_.held());
    if (st == PCD_OK)
        return true;
    if (st != BandWalk::kLeaveToWhole) {
        cache_.Clear();
        *status = st;
    }
    return false;
}

bool ImageFile::Walks(const RectRequest& req, bool chroma, int16_t* status) {
    *status = PCD_OK;
    if (!walk_.Serves(req, chroma) && !BeginWalk(req, chroma, status))
        return *status != PCD_OK;
    *status = walk_.Reach(coded_, req);
    if (*status == PCD_OK)
        return true;
    // Rows that fail the walk's checks are read whole from here on.
    EndWalk();
    if (*status != BandWalk::kLeaveToWhole)
        return true;
    *status = PCD_OK;
    return false;
}

int16_t ImageFile::Read(const RectRequest& req) {
    const int level = req.level;
    if (coded_.Failed(level) != 0)
        return coded_.Failed(level);
    const bool chroma = req.colour != PCD_GRAY;
    int16_t walked = PCD_OK;
    if (Walks(req, chroma, &walked))
        return walked != PCD_OK ? walked : Deliver(walk_.window(), req);
    if (!cache_.Serves(level, chroma) && !index_.Serves(level, chroma)) {
        const int16_t st = Prepare(req, chroma);
        if (st != PCD_OK)
            return st;
    }
    if (cache_.Serves(level, chroma)) {
        const int16_t st = Deliver(cache_.planes(), req);
        if (BytesInUse() > MemoryLimit())
            cache_.Clear();
        return st;
    }
    LevelPlanes band;
    const int16_t st = index_.DecodeBand(coded_, req.rect.top, req.rect.bottom, chroma, &band);
    if (st != PCD_OK)
        return coded_.Fail(level, st);
    return Deliver(band, req);
}

}  // namespace pcd
