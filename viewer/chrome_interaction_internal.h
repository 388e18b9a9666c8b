// What the chrome's tests reach beyond viewer/chrome_interaction.h: the two
// zoom rules, apart from the input that drives them.
#pragma once

// The wheel's next zoom from z: notches > 0 zooms in a step, < 0 out, 0 stays.
double chrome_wheel_zoom(double z, float notches);
// The zoom of a vertical zoom drag dy pixels long (down is positive).
double chrome_drag_zoom(double start, float dy);
