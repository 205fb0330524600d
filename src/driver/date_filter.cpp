// Placeholder: the date filter replaces this.
#include "driver/date_filter.h"

int parseDateValue(const char*, int32_t, uint32_t*) { return 5; }
uint32_t todayDosDateTime() { return 0; }
int readSystemDateOrder() { return -1; }
char* formatDosDate(uint32_t, char* buffer, size_t size, int32_t) {
    if (size) buffer[0] = '\0';
    return buffer;
}
