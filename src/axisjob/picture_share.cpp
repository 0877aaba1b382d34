#include "axisjob/picture_share.h"

#include <algorithm>
#include <utility>

#include "axisjob/axis_job.h"
#include "axisjob/score_job.h"
#include "overlay/picture_overlay.h"
#include "platform/decode.h"
#include "platform/decode/declared_size.h"

namespace {

// What the picture's work will cost of the memory budget, from its header (at the worst its file
// allows when the header walk gave up before the sides); nothing when the decoder refuses the picture
// by its header.
std::optional<std::pair<uint64_t, DeclaredSize>> WorkCost(const std::string& path, const PictureNeeds& needs) {
    const std::optional<DeclaredSize> declared = ReadDeclaredSize(path);
    if (!declared) return std::nullopt;
    PictureWork work;
    work.width = declared->width;
    work.height = declared->height;
    work.fileBytes = declared->heldFileBytes;
    const int32_t least = needs.scoring ? std::max(scoreLeastHeldSide, needs.overlaySide)
                                        : LeastHeldSide(needs.search, needs.overlaySide, needs.render);
    work.reduction = DeclaredReduction(*declared, least);
    work.boxSums = declared->format != PictureFormat::jpeg;
    work.reducedOnlyWhole = declared->reducedOnlyWhole;
    work.progressiveJpeg = declared->progressive;
    // At most: a picture too small to be worth parts is decoded in one. A JPEG whose header was not
    // read to its frame may be either.
    if (declared->format == PictureFormat::jpeg && (!declared->progressive || declared->sizeUnknown)) {
        work.decodeParts = std::min(needs.decodeThreads, largestJpegParts);
    }
    work.mayTurnUpright = declared->compressed;
    work.linesSearch = needs.search == Search::lines && !needs.scoring;
    work.scoring = needs.scoring;
    work.render = needs.render;
    if (needs.overlaySide > 0) {
        const OverlayFrame frame =
            FrameForPicture(static_cast<int32_t>(declared->width), static_cast<int32_t>(declared->height), needs.overlaySide);
        work.overlayWidth = frame.width;
        work.overlayHeight = frame.height;
    }
    return std::pair{PictureCost(work), *declared};
}

}  // namespace

Result<BudgetShare> ReservePictureShare(const std::string& path, const PictureNeeds& needs, MemoryBudget& budget,
                                        const std::string& setting, const std::function<bool()>& stopping, bool& stopped) {
    stopped = false;
    const auto cost = WorkCost(path, needs);
    if (!cost) return BudgetShare{};
    if (cost->first > budget.Bytes()) {
        const std::string pixels = std::to_string(cost->second.width) + " x " + std::to_string(cost->second.height) + " pixels";
        const std::string picture =
            cost->second.sizeUnknown ? "a picture whose size is not found within the first " + std::to_string(largestHeaderWalk) +
                                           " parts of its header may have " + pixels + " (the most its file allows) and then"
                                     : "a picture of " + pixels;
        return Problem{ProblemKind::overLimit, picture + " needs about " + MemorySizeText(cost->first) +
                                                   " of memory to work on, more than the memory budget of " +
                                                   MemorySizeText(budget.Bytes()) + " (" + setting + ")"};
    }
    BudgetShare reserved = budget.Reserve(cost->first, stopping);
    stopped = !reserved;
    return reserved;
}
