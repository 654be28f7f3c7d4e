/*
 * Empties a ColorRampTable, freeing its pixel block.
 */
#include "pixels/color_ramp_table.h"

#include "utils/memory.h"

void colorRampTableInit(ColorRampTable* table) {
  table->width = 0;
  table->height = 0;
  table->pixels = nullptr;
}

void colorRampTableFree(ColorRampTable* table) {
  if (table->pixels) memFree(table->pixels);
  // The record is reset, so a second free finds null.
  colorRampTableInit(table);
}
