#pragma once
// Grouping of the detector's hit rectangles into face rectangles. Pure: no
// device, no state.
//
// The hits come in descending window order (the last scan window first). A
// rectangle absorbs every later one whose centre lies closer than
// max(w) / 6 to its own, growing to their bounding box (its centre moves
// with it); a rectangle that absorbed none is dropped. Centres are the
// integer points (x + w / 2, y + h / 2); distances are single-precision.

#include <vector>

struct FaceRect {
    int x;
    int y;
    int w;
    int h;
};

std::vector<FaceRect> groupFaceRects(std::vector<FaceRect> list);
