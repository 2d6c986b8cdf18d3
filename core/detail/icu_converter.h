#pragma once

#include <unicode/ucnv.h>

#include <memory>

namespace quorvex::detail {

struct UConverterCloser {
    void operator()(UConverter* cnv) const { ucnv_close(cnv); }
};
using Converter = std::unique_ptr<UConverter, UConverterCloser>;

// ICU's converter for `name` that stops at whatever it cannot map and takes no fallbacks, so
// that reading a page's tables through it sees only the exact mappings; null when ICU lacks it.
[[nodiscard]] inline Converter open_exact_converter(const char* name) {
    UErrorCode status = U_ZERO_ERROR;
    Converter cnv(ucnv_open(name, &status));
    if (U_FAILURE(status) || !cnv)
        return nullptr;
    status = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFallback(cnv.get(), false);
    if (U_FAILURE(status))
        return nullptr;
    return cnv;
}

} // namespace quorvex::detail
