// Host platform: the NPP image functions this program uses.
#pragma once

#include "nppdefs.h"

extern "C" {

// Gaussian blur of a single-channel 8-bit image. The mask is a normalised sampled Gaussian
// with the sigma NPP documents for its size (3x3: 1.0, 5x5: 1.6, 7x7: 2.2, 9x9: 2.8,
// 11x11: 3.4, 13x13: 4.0, 15x15: 4.6); only NPP_BORDER_REPLICATE is supported.
NppStatus nppiFilterGaussBorder_8u_C1R_Ctx(const Npp8u* pSrc, Npp32s nSrcStep, NppiSize oSrcSize,
                                           NppiPoint oSrcOffset, Npp8u* pDst, Npp32s nDstStep,
                                           NppiSize oSizeROI, NppiMaskSize eMaskSize, NppiBorderType eBorderType,
                                           NppStreamContext nppStreamCtx);

// pDst = saturate((pSrc2 - pSrc1) / 2^nScaleFactor), rounded to nearest even.
NppStatus nppiSub_8u_C1RSfs_Ctx(const Npp8u* pSrc1, int nSrc1Step, const Npp8u* pSrc2, int nSrc2Step,
                                Npp8u* pDst, int nDstStep, NppiSize oSizeROI, int nScaleFactor,
                                NppStreamContext nppStreamCtx);

// Perspective warp: aCoeffs maps source coordinates to destination coordinates; each
// destination pixel of oDstROI samples the source at the inverse mapping (nearest, linear
// or cubic) and is left untouched when that point lies outside oSrcROI.
NppStatus nppiWarpPerspective_8u_C1R_Ctx(const Npp8u* pSrc, NppiSize oSrcSize, int nSrcStep, NppiRect oSrcROI,
                                         Npp8u* pDst, int nDstStep, NppiRect oDstROI, const double aCoeffs[3][3],
                                         int eInterpolation, NppStreamContext nppStreamCtx);
}
