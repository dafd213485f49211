// The view set-up of the room draw.
#pragma once

// Each frame before the views are drawn: the visible views follow (through
// their cameras in the layer format, else by their own follow settings), the
// device view table takes the room's views, and the port scale maps the
// extent the visible ports cover onto the target. With views off the device
// views 0 to 7 are disabled.
void Room_UpdateViews();
// The port scale of the frame (1 and 1 outside the views).
float Room_GetPortScaleX();
float Room_GetPortScaleY();
