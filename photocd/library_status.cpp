// Translation of the access library's statuses, made from its status list.
#include "photocd/library_status.h"

#include "photocd/pcdlib.h"
#include "zuzezavu/results.h"

namespace {

struct Translation {
    int16_t status;
    int16_t result;
};

constexpr int16_t ResultOfKind(int kind, int16_t status) {
    return kind == PCD_KIND_FAILED    ? int16_t{ERR_CANNOT_READ}
           : kind == PCD_KIND_STOPPED ? int16_t{RESULT_CANCEL}
                                      : status;
}

#define ZUZ_TRANSLATION(name, code, kind, text) {code, ResultOfKind(kind, code)},
constexpr Translation kTranslations[] = {PCD_STATUS_LIST(ZUZ_TRANSLATION)};
#undef ZUZ_TRANSLATION

}  // namespace

int16_t TranslateLibraryStatus(int16_t status) {
    for (const Translation& t : kTranslations) {
        if (t.status == status) {
            return t.result;
        }
    }
    return status;
}
