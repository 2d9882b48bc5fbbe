#pragma once

// The demo's instrument: no hardware is needed. This plugs an emulated compact instrument (with
// its factory calibration and a tone at its RF input) into the emulated USB bus that the
// libusb stand-in linked into the demo serves; the library finds it as if it were plugged in.
// The host program itself talks to it through the public header only.

struct DemoTone {
    double frequencyHz;
    double levelDbm;
};

void PlugEmulatedCompact(DemoTone tone);
void UnplugEmulatedCompact();
