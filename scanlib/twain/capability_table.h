// The capabilities the library reads and sets, one row each:
//   X(name, read-as container, set-as item type, value kind, show errors)
// The value kind picks the accessors' value form: Long (integers), Real
// (FIX32 as float), Flag (booleans). CAP_SIZEMODE is read only, and only
// three capabilities have a reset accessor.
#pragma once

#include "twain/twain_protocol.h"
#include "twain/w10_capabilities.h"

#define VYR_READ_WRITE_CAPABILITIES(X)                                          \
    X(CAP_XFERCOUNT, TWON_ONEVALUE, TWTY_INT16, Long, 1)                        \
    X(ICAP_PIXELTYPE, TWON_ENUMERATION, TWTY_FIX32, Long, 1)                    \
    X(ICAP_AUTOBRIGHT, TWON_ONEVALUE, TWTY_BOOL, Flag, 1)                       \
    X(ICAP_BRIGHTNESS, TWON_RANGE, TWTY_FIX32, Real, 1)                         \
    X(ICAP_XRESOLUTION, TWON_RANGE, TWTY_FIX32, Real, 1)                        \
    X(ICAP_YRESOLUTION, TWON_RANGE, TWTY_FIX32, Real, 1)                        \
    X(ICAP_PIXELFLAVOR, TWON_ONEVALUE, TWTY_UINT16, Long, 1)                    \
    X(ICAP_BITDEPTH, TWON_ONEVALUE, TWTY_UINT32, Long, 1)                       \
    X(ICAP_UNDEFINEDIMAGESIZE, TWON_ONEVALUE, TWTY_BOOL, Flag, 1)               \
    X(ICAP_BWMODE, TWON_ENUMERATION, TWTY_UINT16, Long, 1)                      \
    X(ICAP_BACKGROUNDCLEAR, TWON_ONEVALUE, TWTY_BOOL, Flag, 1)                  \
    X(ICAP_MIRROR, TWON_ONEVALUE, TWTY_BOOL, Flag, 1)                           \
    X(ICAP_REVERSE, TWON_ONEVALUE, TWTY_BOOL, Flag, 1)                          \
    X(ICAP_LENGTHCONTROL, TWON_ONEVALUE, TWTY_BOOL, Flag, 1)                    \
    X(ICAP_IMAGESIZE, TWON_ENUMERATION, TWTY_UINT16, Long, 1)                   \
    X(ICAP_IMAGELENGTH, TWON_ENUMERATION, TWTY_UINT16, Long, 1)                 \
    X(ICAP_LANDSCAPE, TWON_ONEVALUE, TWTY_BOOL, Flag, 1)                        \
    X(CAP_AUTOSTART, TWON_ONEVALUE, TWTY_BOOL, Flag, 1)                         \
    X(CAP_AUTOSTARTTIME, TWON_ONEVALUE, TWTY_UINT16, Long, 1)                   \
    X(CAP_SCANWAITTIME, TWON_ONEVALUE, TWTY_UINT16, Long, 1)                    \
    X(ICAP_DESPECKLE, TWON_ONEVALUE, TWTY_INT16, Long, 1)                       \
    X(CAP_SCANPANELOPE, TWON_ONEVALUE, TWTY_BOOL, Flag, 0)                      \
    X(ICAP_ZOOMSELECT, TWON_ONEVALUE, TWTY_BOOL, Flag, 1)                       \
    X(ICAP_ZOOMMODE, TWON_ENUMERATION, TWTY_UINT16, Long, 1)                    \
    X(ICAP_ZOOMPERCENT, TWON_RANGE, TWTY_INT16, Long, 1)                        \
    X(ICAP_ZOOMDOCSRC, TWON_ENUMERATION, TWTY_UINT16, Long, 1)                  \
    X(ICAP_ZOOMDOCDST, TWON_ENUMERATION, TWTY_UINT16, Long, 1)

// ICAP_SHARPNESS counts from 0 at the source and from 1 at the host; its
// accessors convert and are written out by hand.
#define VYR_READ_ONLY_CAPABILITIES(X) X(CAP_SIZEMODE, TWON_ONEVALUE, 0, Long, 1)

#define VYR_RESETTABLE_CAPABILITIES(X) \
    X(ICAP_BACKGROUNDCLEAR)            \
    X(ICAP_LANDSCAPE)                  \
    X(ICAP_DESPECKLE)

// Value forms of the accessors.
using CapValueLong = long;
using CapValueReal = float;
using CapValueFlag = int;
