// The exported data of the FFTW3 interface, and the plan records that a back end gets through it.
#include <cstddef>
#include <initializer_list>
#include <zeb_fft.h>

namespace zeb {
namespace {

static_assert(sizeof(zeb_plan_record) == 88);
static_assert(offsetof(zeb_plan_record, descriptor) == 0);
static_assert(offsetof(zeb_plan_record, buffer1) == 40);
static_assert(offsetof(zeb_plan_record, buffer2) == 48);
static_assert(offsetof(zeb_plan_record, buffer3) == 56);
static_assert(offsetof(zeb_plan_record, destroy) == 72);

static_assert(sizeof(zeb_fftw3_record) == 40);
static_assert(offsetof(zeb_fftw3_record, new_plan) == 24);

void delete_plan(zeb_plan_record* record) {
    if (record == nullptr) {
        return;
    }
    for (void* buffer : {record->buffer3, record->buffer2, record->buffer1}) {
        if (buffer != nullptr) {
            fftw_free(buffer);
        }
    }
    if (record->descriptor != nullptr) {
        DftiFreeDescriptor(&record->descriptor);
    }
    fftw_free(record);
}

zeb_plan_record* new_plan() {
    auto* record = static_cast<zeb_plan_record*>(fftw_malloc(sizeof(zeb_plan_record)));
    if (record != nullptr) {
        *record = {};
        record->destroy = delete_plan;
    }
    return record;
}

} // namespace
} // namespace zeb

constinit zeb_fftw3_record fftw3_zeb{{0, 1, 0, 0, 1, 0}, zeb::new_plan, 64};

const char fftw_version[] = "FFTW 3.3.4 wrappers to Quorv(R) ZEB";
const char fftwf_version[] = "FFTW 3.3.4 wrappers to Quorv(R) ZEB";
const char fftw_cc[] = "";
const char fftwf_cc[] = "";
const char fftw_codelet_optim[] = "";
const char fftwf_codelet_optim[] = "";
