// winsim: device I/O control codes.
#pragma once
#include "winnt.h"

#define CTL_CODE(DeviceType, Function, Method, Access) \
    (((DWORD)(DeviceType) << 16) | ((DWORD)(Access) << 14) | ((DWORD)(Function) << 2) | (DWORD)(Method))
// Recovers the top 16 bits: 0x222000 gives 0x22.
#define DEVICE_TYPE_FROM_CTL_CODE(c) (((DWORD)(c)&0xffff0000) >> 16)
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_SPECIAL_ACCESS FILE_ANY_ACCESS
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
#define FILE_DEVICE_UNKNOWN 0x00000022
#define FILE_DEVICE_BATTERY 0x00000029
#define FILE_DEVICE_VIDEO 0x00000023
#define FILE_DEVICE_SERIAL_PORT 0x0000001b
