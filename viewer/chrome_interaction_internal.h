// What the chrome's tests and its button table reach beyond
// viewer/chrome_interaction.h: the two zoom rules, apart from the input that
// drives them, and what a press on each kind of button does.
#pragma once

// The wheel's next zoom from z: notches > 0 zooms in a step, < 0 out, 0 stays.
double chrome_wheel_zoom(double z, float notches);
// The zoom of a vertical zoom drag dy pixels long (down is positive).
double chrome_drag_zoom(double start, float dy);

// Presses; each is false when the frame must not be drawn.
bool chrome_close(void);
bool chrome_minimize(void);
bool chrome_toggle_collapse(void);
bool chrome_fit_window(void);
bool chrome_fit_picture(void);
bool chrome_flip_horizontal(void);
bool chrome_flip_vertical(void);
// The drag bar and the resize zones start a drag.
bool chrome_start_drag(void);
