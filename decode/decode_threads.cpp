#include "decode/decode_threads.h"

#include "platform/os_services.h"

RowBandPool *decode_band_pool(void)
{
    // Made once, whichever thread decodes first.
    static RowBandPool *pool = row_band_pool_create(os_processor_count() - 1, false);
    return pool;
}
