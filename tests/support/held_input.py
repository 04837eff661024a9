"""What an X server holds down: the key codes of its keymap (XQueryKeymap)
and the pointer buttons of its pointer's mask (XQueryPointer)."""

import ctypes

_x = ctypes.CDLL("libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char * 32]
_x.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.POINTER(ctypes.c_ulong)] * 2 + \
    [ctypes.POINTER(ctypes.c_int)] * 4 + [ctypes.POINTER(ctypes.c_uint)]
BUTTON_MASKS = {1: 1 << 8, 2: 1 << 9, 3: 1 << 10}


def held_input(display):
    """(key codes held down, pointer buttons held down) on `display`; None when it cannot be opened."""
    connection = _x.XOpenDisplay(display.encode())
    if not connection:
        return None
    try:
        keymap = (ctypes.c_char * 32)()
        _x.XQueryKeymap(connection, keymap)
        keys = {code for code in range(256) if keymap.raw[code // 8] & (1 << (code % 8))}
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        xy = [ctypes.c_int() for _ in range(4)]
        mask = ctypes.c_uint()
        _x.XQueryPointer(connection, _x.XDefaultRootWindow(connection), ctypes.byref(root), ctypes.byref(child),
                         *[ctypes.byref(v) for v in xy], ctypes.byref(mask))
        buttons = {button for button, bit in BUTTON_MASKS.items() if mask.value & bit}
        return keys, buttons
    finally:
        _x.XCloseDisplay(connection)
