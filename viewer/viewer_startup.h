// The viewer's start-up, which main_init runs once the main window and its
// back buffer exist.
#pragma once

// The button table, the interface sheet and font, the two locks and the
// intake queue, in that order.
void viewer_init(void);
// The resampling worker and the intake's threads: started once the first
// frame is on screen, which needs none of them.
void viewer_start_workers(void);
