#include "twain/sources/common/trace.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/base/write_target.h"

namespace vyrds {

namespace {

struct Named {
    TW_UINT32 value;
    const char* name;
};

template <std::size_t N>
std::string Lookup(const Named (&table)[N], TW_UINT32 value) {
    for (const Named& n : table)
        if (n.value == value) return n.name;
    return HexName(static_cast<TW_UINT16>(value));
}

#define VYR_NAMED(x) \
    { x, #x }

constexpr Named kGroups[] = {VYR_NAMED(DG_CONTROL), VYR_NAMED(DG_IMAGE), VYR_NAMED(DG_AUDIO)};

constexpr Named kArguments[] = {
    VYR_NAMED(DAT_NULL),          VYR_NAMED(DAT_CAPABILITY),    VYR_NAMED(DAT_EVENT),
    VYR_NAMED(DAT_IDENTITY),      VYR_NAMED(DAT_PARENT),        VYR_NAMED(DAT_PENDINGXFERS),
    VYR_NAMED(DAT_SETUPMEMXFER),  VYR_NAMED(DAT_SETUPFILEXFER), VYR_NAMED(DAT_STATUS),
    VYR_NAMED(DAT_USERINTERFACE), VYR_NAMED(DAT_XFERGROUP),     VYR_NAMED(DAT_IMAGEINFO),
    VYR_NAMED(DAT_IMAGELAYOUT),   VYR_NAMED(DAT_IMAGEMEMXFER),  VYR_NAMED(DAT_IMAGENATIVEXFER),
    VYR_NAMED(DAT_IMAGEFILEXFER),
};

constexpr Named kMessages[] = {
    VYR_NAMED(MSG_NULL),           VYR_NAMED(MSG_GET),          VYR_NAMED(MSG_GETCURRENT), VYR_NAMED(MSG_GETDEFAULT),
    VYR_NAMED(MSG_GETFIRST),       VYR_NAMED(MSG_GETNEXT),      VYR_NAMED(MSG_SET),        VYR_NAMED(MSG_RESET),
    VYR_NAMED(MSG_QUERYSUPPORT),   VYR_NAMED(MSG_XFERREADY),    VYR_NAMED(MSG_CLOSEDSREQ), VYR_NAMED(MSG_CLOSEDSOK),
    VYR_NAMED(MSG_DEVICEEVENT),    VYR_NAMED(MSG_OPENDSM),      VYR_NAMED(MSG_CLOSEDSM),   VYR_NAMED(MSG_OPENDS),
    VYR_NAMED(MSG_CLOSEDS),        VYR_NAMED(MSG_USERSELECT),   VYR_NAMED(MSG_DISABLEDS),  VYR_NAMED(MSG_ENABLEDS),
    VYR_NAMED(MSG_ENABLEDSUIONLY), VYR_NAMED(MSG_PROCESSEVENT), VYR_NAMED(MSG_ENDXFER),    VYR_NAMED(MSG_STOPFEEDER),
};

constexpr Named kReturnCodes[] = {
    VYR_NAMED(TWRC_SUCCESS),          VYR_NAMED(TWRC_FAILURE),   VYR_NAMED(TWRC_CHECKSTATUS),
    VYR_NAMED(TWRC_CANCEL),           VYR_NAMED(TWRC_DSEVENT),   VYR_NAMED(TWRC_NOTDSEVENT),
    VYR_NAMED(TWRC_XFERDONE),         VYR_NAMED(TWRC_ENDOFLIST), VYR_NAMED(TWRC_INFONOTSUPPORTED),
    VYR_NAMED(TWRC_DATANOTAVAILABLE),
};

constexpr Named kConditionCodes[] = {
    VYR_NAMED(TWCC_SUCCESS),         VYR_NAMED(TWCC_BUMMER),
    VYR_NAMED(TWCC_LOWMEMORY),       VYR_NAMED(TWCC_NODS),
    VYR_NAMED(TWCC_MAXCONNECTIONS),  VYR_NAMED(TWCC_OPERATIONERROR),
    VYR_NAMED(TWCC_BADCAP),          VYR_NAMED(TWCC_BADPROTOCOL),
    VYR_NAMED(TWCC_BADVALUE),        VYR_NAMED(TWCC_SEQERROR),
    VYR_NAMED(TWCC_BADDEST),         VYR_NAMED(TWCC_CAPUNSUPPORTED),
    VYR_NAMED(TWCC_CAPBADOPERATION), VYR_NAMED(TWCC_CAPSEQERROR),
};

constexpr Named kContainers[] = {VYR_NAMED(TWON_ARRAY), VYR_NAMED(TWON_ENUMERATION), VYR_NAMED(TWON_ONEVALUE),
                                 VYR_NAMED(TWON_RANGE)};

constexpr Named kItemTypes[] = {
    VYR_NAMED(TWTY_INT8),   VYR_NAMED(TWTY_INT16),  VYR_NAMED(TWTY_INT32), VYR_NAMED(TWTY_UINT8),
    VYR_NAMED(TWTY_UINT16), VYR_NAMED(TWTY_UINT32), VYR_NAMED(TWTY_BOOL),  VYR_NAMED(TWTY_FIX32),
    VYR_NAMED(TWTY_FRAME),  VYR_NAMED(TWTY_STR32),  VYR_NAMED(TWTY_STR64), VYR_NAMED(TWTY_STR128),
    VYR_NAMED(TWTY_STR255),
};

constexpr Named kCapabilities[] = {
    VYR_NAMED(CAP_XFERCOUNT),
    VYR_NAMED(ICAP_COMPRESSION),
    VYR_NAMED(ICAP_PIXELTYPE),
    VYR_NAMED(ICAP_UNITS),
    VYR_NAMED(ICAP_XFERMECH),
    VYR_NAMED(CAP_AUTHOR),
    VYR_NAMED(CAP_CAPTION),
    VYR_NAMED(CAP_FEEDERENABLED),
    VYR_NAMED(CAP_FEEDERLOADED),
    VYR_NAMED(CAP_TIMEDATE),
    VYR_NAMED(CAP_SUPPORTEDCAPS),
    VYR_NAMED(CAP_EXTENDEDCAPS),
    VYR_NAMED(CAP_AUTOFEED),
    VYR_NAMED(CAP_CLEARPAGE),
    VYR_NAMED(CAP_FEEDPAGE),
    VYR_NAMED(CAP_REWINDPAGE),
    VYR_NAMED(CAP_INDICATORS),
    VYR_NAMED(CAP_SUPPORTEDCAPSEXT),
    VYR_NAMED(CAP_PAPERDETECTABLE),
    VYR_NAMED(CAP_UICONTROLLABLE),
    VYR_NAMED(CAP_DEVICEONLINE),
    VYR_NAMED(ICAP_AUTOBRIGHT),
    VYR_NAMED(ICAP_BRIGHTNESS),
    VYR_NAMED(ICAP_CONTRAST),
    VYR_NAMED(ICAP_CUSTHALFTONE),
    VYR_NAMED(ICAP_EXPOSURETIME),
    VYR_NAMED(ICAP_FILTER),
    VYR_NAMED(ICAP_FLASHUSED),
    VYR_NAMED(ICAP_GAMMA),
    VYR_NAMED(ICAP_HALFTONES),
    VYR_NAMED(ICAP_HIGHLIGHT),
    VYR_NAMED(ICAP_IMAGEFILEFORMAT),
    VYR_NAMED(ICAP_LAMPSTATE),
    VYR_NAMED(ICAP_LIGHTSOURCE),
    VYR_NAMED(ICAP_ORIENTATION),
    VYR_NAMED(ICAP_PHYSICALWIDTH),
    VYR_NAMED(ICAP_PHYSICALHEIGHT),
    VYR_NAMED(ICAP_SHADOW),
    VYR_NAMED(ICAP_FRAMES),
    VYR_NAMED(ICAP_XNATIVERESOLUTION),
    VYR_NAMED(ICAP_YNATIVERESOLUTION),
    VYR_NAMED(ICAP_XRESOLUTION),
    VYR_NAMED(ICAP_YRESOLUTION),
    VYR_NAMED(ICAP_MAXFRAMES),
    VYR_NAMED(ICAP_TILES),
    VYR_NAMED(ICAP_BITORDER),
    VYR_NAMED(ICAP_CCITTKFACTOR),
    VYR_NAMED(ICAP_LIGHTPATH),
    VYR_NAMED(ICAP_PIXELFLAVOR),
    VYR_NAMED(ICAP_PLANARCHUNKY),
    VYR_NAMED(ICAP_ROTATION),
    VYR_NAMED(ICAP_SUPPORTEDSIZES),
    VYR_NAMED(ICAP_THRESHOLD),
    VYR_NAMED(ICAP_XSCALING),
    VYR_NAMED(ICAP_YSCALING),
    VYR_NAMED(ICAP_BITORDERCODES),
    VYR_NAMED(ICAP_PIXELFLAVORCODES),
    VYR_NAMED(ICAP_JPEGPIXELTYPE),
    VYR_NAMED(ICAP_TIMEFILL),
    VYR_NAMED(ICAP_BITDEPTH),
    VYR_NAMED(ICAP_BITDEPTHREDUCTION),
    VYR_NAMED(ICAP_UNDEFINEDIMAGESIZE),
};

#undef VYR_NAMED

}  // namespace

std::string HexName(TW_UINT16 value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(value));
    return buf;
}

std::string DataGroupName(TW_UINT32 dg) {
    for (const Named& n : kGroups)
        if (n.value == dg) return n.name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04" PRIX32, dg);
    return buf;
}

std::string DataArgumentName(TW_UINT16 dat) { return Lookup(kArguments, dat); }
std::string MessageName(TW_UINT16 msg) { return Lookup(kMessages, msg); }
std::string ReturnCodeName(TW_UINT16 rc) { return Lookup(kReturnCodes, rc); }
std::string ConditionCodeName(TW_UINT16 cc) { return Lookup(kConditionCodes, cc); }
std::string ContainerName(TW_UINT16 conType) { return Lookup(kContainers, conType); }
std::string ItemTypeName(TW_UINT16 itemType) { return Lookup(kItemTypes, itemType); }

std::string StandardCapabilityName(TW_UINT16 cap) {
    for (const Named& n : kCapabilities)
        if (n.value == cap) return n.name;
    return {};
}

std::string FormatFix32(TW_FIX32 value) {
    const std::int64_t v = static_cast<std::int64_t>(value.Whole) * 65536 + value.Frac;
    const std::int64_t magnitude = v < 0 ? -v : v;
    const std::int64_t whole = magnitude >> 16;
    const std::int64_t frac = magnitude & 0xFFFF;
    std::string text = (v < 0 ? "-" : "") + std::to_string(whole);
    if (frac == 0) return text;
    // Five decimals always suffice: a step of 1e-5 is below half of 1/65536.
    std::int64_t scale = 10;
    for (int digits = 1; digits <= 5; ++digits, scale *= 10) {
        const std::int64_t decimal = (frac * scale * 2 + 65536) / (2 * 65536);  // nearest
        if ((decimal * 65536 * 2 + scale) / (2 * scale) == frac) {
            std::string d = std::to_string(decimal);
            d.insert(0, static_cast<std::size_t>(digits) - d.size(), '0');
            return text + "." + d;
        }
    }
    return text;  // not reached
}

std::string FormatItem(TW_UINT16 itemType, TW_UINT32 word) {
    switch (itemType) {
        case TWTY_INT8:
            return std::to_string(static_cast<std::int8_t>(word & 0xFF));
        case TWTY_INT16:
            return std::to_string(static_cast<std::int16_t>(word & 0xFFFF));
        case TWTY_INT32:
            return std::to_string(static_cast<std::int32_t>(word));
        case TWTY_UINT8:
            return std::to_string(word & 0xFF);
        case TWTY_UINT16:
        case TWTY_BOOL:
            return std::to_string(word & 0xFFFF);
        case TWTY_FIX32:
            return FormatFix32(WordToFix32(word));
        default:
            return std::to_string(word);
    }
}

void TraceWriter::Open(const std::string& path) {
    m_file.reset();
    if (!path.empty()) m_file = OpenAppendStream(path);
}

void TraceWriter::Close() { m_file.reset(); }

void TraceWriter::Line(const std::string& text) {
    if (!m_file) return;
    std::fputs(text.c_str(), m_file.get());
    std::fputc('\n', m_file.get());
    std::fflush(m_file.get());
}

}  // namespace vyrds
