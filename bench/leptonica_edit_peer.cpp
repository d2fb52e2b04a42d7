// The whole-process peer of pelorin-cli edit: leptonica loads a Group 4
// TIFF, applies one operation and saves the result as a Group 4 TIFF, as a
// program built on leptonica would. The operations are those the in-process
// rows compare (edit_vs_leptonica_bench): pixRotate90, pixRotate180,
// pixRotateBySampling and the despeckle by pixSelectBySize and pixXor.
//
//   leptonica_edit_peer IN.tif OUT.tif right|180|angle DEG|despeckle N
#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

PIX* Apply(PIX* pix, const std::string& op, const char* arg) {
    if (op == "right") return pixRotate90(pix, 1);
    if (op == "180") return pixRotate180(nullptr, pix);
    if (op == "angle" && arg != nullptr)
        return pixRotateBySampling(pix, static_cast<l_int32>(pixGetWidth(pix) / 2),
                                   static_cast<l_int32>(pixGetHeight(pix) / 2),
                                   static_cast<l_float32>(std::atof(arg) * kPi / 180), L_BRING_IN_WHITE);
    if (op == "despeckle" && arg != nullptr) {
        const int n = std::atoi(arg);
        l_int32 changed = 0;
        PIX* specks = pixSelectBySize(pix, n, n, 8, L_SELECT_IF_BOTH, L_SELECT_IF_LTE, &changed);
        if (specks == nullptr) return nullptr;
        PIX* out = pixXor(nullptr, pix, specks);
        pixDestroy(&specks);
        return out;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: leptonica_edit_peer IN.tif OUT.tif right|180|angle DEG|despeckle N\n", stderr);
        return 2;
    }
    setMsgSeverity(L_SEVERITY_NONE);
    PIX* pix = pixRead(argv[1]);
    if (pix == nullptr) return 1;
    PIX* out = Apply(pix, argv[3], argc > 4 ? argv[4] : nullptr);
    pixDestroy(&pix);
    if (out == nullptr) return 1;
    const int failed = pixWrite(argv[2], out, IFF_TIFF_G4);
    pixDestroy(&out);
    return failed == 0 ? 0 : 1;
}
