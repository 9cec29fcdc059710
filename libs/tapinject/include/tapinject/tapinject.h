// libtapinject.so: touch and pen injection for the capture helper, which loads it from its
// own folder. Touch contacts and pen samples arrive as the peer sends them; their layouts:
//
// Touch contact, 16 bytes little-endian:
//   u32 id         stable while the finger stays down
//   u32 flags      TAP_CONTACT_DOWN, TAP_CONTACT_MOVE or TAP_CONTACT_UP (one of them)
//   u16 x, u16 y   0-65535 over the capture monitor (over the virtual screen when the
//                  capture monitor is unknown)
//   u16 pressure   0-1024
//   u16 reserved
//
// Pen sample, 36 bytes little-endian:
//   u32 flags      TAP_PEN_IN_RANGE, TAP_PEN_TIP, TAP_PEN_BARREL, TAP_PEN_ERASER
//   u16 x, u16 y   as for contacts
//   u32 pressure   0-1024
//   i32 tilt x, i32 tilt y   degrees, -90 to 90
//   u32 rotation   degrees, 0-359
//   12 bytes reserved
//
// Injection goes to uinput devices when /dev/uinput can be opened. Otherwise input is dropped
// (logged once), unless the environment has QUOREL_TAPINJECT_RECORD=1, as the tests set it:
// then every call is appended as a line to <runtime folder>/tapinject/record.log.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TAPINJECT_API __attribute__((visibility("default")))

#define TAP_CONTACT_SIZE 16
#define TAP_PEN_SAMPLE_SIZE 36
#define TAP_MAX_CONTACTS 20

#define TAP_CONTACT_DOWN 0x1u
#define TAP_CONTACT_MOVE 0x2u
#define TAP_CONTACT_UP 0x4u

#define TAP_PEN_IN_RANGE 0x1u
#define TAP_PEN_TIP 0x2u
#define TAP_PEN_BARREL 0x4u
#define TAP_PEN_ERASER 0x8u

// The layout of a Win32 RECT: right and bottom exclusive.
typedef struct TapRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} TapRect;

// The virtual-screen union and the capture monitor (all zeros when unknown).
TAPINJECT_API void UpdateVirtualScreen(const TapRect* virtualScreen, const TapRect* captureMonitor);
TAPINJECT_API void InitTouch(int maxContacts);
TAPINJECT_API void SendTapInject(uint8_t count, const uint8_t* contacts);
TAPINJECT_API void DisposeTouch(void);
TAPINJECT_API void InitStylus(void);
TAPINJECT_API void SendStylusInput(const uint8_t* sample);
TAPINJECT_API void DisposeStylus(void);

typedef void UpdateVirtualScreenProc(const TapRect*, const TapRect*);
typedef void InitTouchProc(int);
typedef void SendTapInjectProc(uint8_t, const uint8_t*);
typedef void DisposeTouchProc(void);
typedef void InitStylusProc(void);
typedef void SendStylusInputProc(const uint8_t*);
typedef void DisposeStylusProc(void);

#ifdef __cplusplus
}
#endif
