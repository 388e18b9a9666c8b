// The viewer's start-up, which main_init runs once the main window and its
// back buffer exist.
#pragma once

// The button table, the interface sheet and font, the two locks and the
// resampling worker, in that order.
void viewer_init(void);
