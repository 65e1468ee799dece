<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name></name>
    <message id="OK">
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="Save">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="Back">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="Change_IP">
        <source>Change IP</source>
        <translation>Change IP</translation>
    </message>
    <message id="Payment">
        <source>Payment</source>
        <translation>Payment</translation>
    </message>
    <message id="Refresh">
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message id="Login">
        <source>Sign in</source>
        <translation>Sign in</translation>
    </message>
    <message id="Logout">
        <source>Sign out</source>
        <translation>Sign out</translation>
    </message>
    <message id="Sign_Up">
        <source>Sign up</source>
        <translation>Sign up</translation>
    </message>
    <message id="Open">
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message id="Setting">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="Exit">
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message id="Home">
        <source>Home</source>
        <translation>Home</translation>
    </message>
    <message id="Homepage">
        <source>Homepage</source>
        <translation>Homepage</translation>
    </message>
    <message id="Go_To_System">
        <source>↗</source>
        <translation>↗</translation>
    </message>
    <message id="Go_To_Homepage">
        <source>Visit our website</source>
        <translation>Visit our website</translation>
    </message>
    <message id="Current">
        <source>Currently</source>
        <translation>Currently</translation>
    </message>
    <message id="Input_ID">
        <source>Enter your ID</source>
        <translation>Enter your ID</translation>
    </message>
    <message id="Input_Password">
        <source>Enter your password</source>
        <translation>Enter your password</translation>
    </message>
    <message id="Save_ID">
        <source>Remember ID</source>
        <translation>Remember ID</translation>
    </message>
    <message id="Auto_Login">
        <source>Sign in automatically</source>
        <translation>Sign in automatically</translation>
    </message>
    <message id="Find_ID_PW">
        <source>Find ID or password</source>
        <translation>Find ID or password</translation>
    </message>
    <message id="Network_Error_Description">
        <source>Check your network connection and try again.</source>
        <translation>Check your network connection and try again.</translation>
    </message>
    <message id="ID/Password_Do_Not_Match">
        <source>The ID or password is incorrect.</source>
        <translation>The ID or password is incorrect.</translation>
    </message>
    <message id="Tab_Service">
        <source>Services</source>
        <translation>Services</translation>
    </message>
    <message id="Tab_Notice">
        <source>Notices</source>
        <translation>Notices</translation>
    </message>
    <message id="Tab_Setting">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="Announcement">
        <source>Notices</source>
        <translation>Notices</translation>
    </message>
    <message id="Announcement_Empty">
        <source>There are no notices yet.</source>
        <translation>There are no notices yet.</translation>
    </message>
    <message id="VPN_Connect">
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message id="Disconnect">
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message id="Connect_Fail">
        <source>Connection failed</source>
        <translation>Connection failed</translation>
    </message>
    <message id="VPN_Disconnect">
        <source>Not connected</source>
        <translation>Not connected</translation>
    </message>
    <message id="VPN_Connecting">
        <source>Connecting</source>
        <translation>Connecting</translation>
    </message>
    <message id="VPN_Connected">
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message id="Service_Apply">
        <source>Renew service</source>
        <translation>Renew service</translation>
    </message>
    <message id="Service">
        <source>Service</source>
        <translation>Service</translation>
    </message>
    <message id="Static_VPN">
        <source>Static IP</source>
        <translation>Static IP</translation>
    </message>
    <message id="Dynamic_VPN">
        <source>Dynamic IP</source>
        <translation>Dynamic IP</translation>
    </message>
    <message id="IP">
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message id="Remain_Period">
        <source>Time left</source>
        <translation>Time left</translation>
    </message>
    <message id="End_Date">
        <source>Ends on</source>
        <translation>Ends on</translation>
    </message>
    <message id="Connect_Time">
        <source>Connected for</source>
        <translation>Connected for</translation>
    </message>
    <message id="Recurring_Payment">
        <source>Recurring payment</source>
        <translation>Recurring payment</translation>
    </message>
    <message id="No_Service">
        <source>Ended</source>
        <translation>Ended</translation>
    </message>
    <message id="Basic_Setting">
        <source>General</source>
        <translation>General</translation>
    </message>
    <message id="Startup_Auto_Run">
        <source>Open at login</source>
        <translation>Open at login</translation>
    </message>
    <message id="Shortcut_Setting">
        <source>Keyboard shortcuts</source>
        <translation>Keyboard shortcuts</translation>
    </message>
    <message id="Shortcut_Connect">
        <source>Connect VPN</source>
        <translation>Connect VPN</translation>
    </message>
    <message id="Shortcut_Disconnect">
        <source>Disconnect VPN</source>
        <translation>Disconnect VPN</translation>
    </message>
    <message id="Not_Use">
        <source>None</source>
        <translation>None</translation>
    </message>
    <message id="option">
        <source>Alt</source>
        <translation>Alt</translation>
    </message>
    <message id="+">
        <source>+</source>
        <translation>+</translation>
    </message>
    <message id="Version">
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message id="VPN_Reset">
        <source>Reset VPN</source>
        <translation>Reset VPN</translation>
    </message>
    <message id="Save_Complete">
        <source>Saved</source>
        <translation>Saved</translation>
    </message>
    <message id="Duplicate_Device">
        <source>In use on another device</source>
        <translation>In use on another device</translation>
    </message>
    <message id="Duplicate_Connect">
        <source>Switch line</source>
        <translation>Switch line</translation>
    </message>
    <message id="Payment_Waiting">
        <source>Payment pending</source>
        <translation>Payment pending</translation>
    </message>
    <message id="Payment_Cancel">
        <source>Payment cancelled</source>
        <translation>Payment cancelled</translation>
    </message>
    <message id="Update_Info">
        <source>Update available</source>
        <translation>Update available</translation>
    </message>
    <message id="Network_Error">
        <source>Network error</source>
        <translation>Network error</translation>
    </message>
    <message id="Service_Limit">
        <source>Service unavailable</source>
        <translation>Service unavailable</translation>
    </message>
    <message id="Network_Extension">
        <source>Enable the VPN service</source>
        <translation>Enable the VPN service</translation>
    </message>
    <message id="Find_User_Info">
        <source>No member found</source>
        <translation>No member found</translation>
    </message>
    <message id="Popup_Connect">
        <source>Connecting to the VPN.
Please wait a moment.</source>
        <translation>Connecting to the VPN.
Please wait a moment.</translation>
    </message>
    <message id="Popup_Disconnect">
        <source>Disconnecting from the VPN.</source>
        <translation>Disconnecting from the VPN.</translation>
    </message>
    <message id="Popup_End_Connect">
        <source>The VPN connection has ended.</source>
        <translation>The VPN connection has ended.</translation>
    </message>
    <message id="Popup_Fail_Connect">
        <source>Could not connect to the VPN.
Please try again in a moment.</source>
        <translation>Could not connect to the VPN.
Please try again in a moment.</translation>
    </message>
    <message id="Popup_Connect_Last_End_Waits">
        <source>The end of your last line has not reached the service yet.
Connecting goes on in a moment.</source>
        <translation>The end of your last line has not reached the service yet.
Connecting goes on in a moment.</translation>
    </message>
    <message id="Popup_Another_User_Connected">
        <source>Another user of this computer is connected.
You can connect once their connection ends.</source>
        <translation>Another user of this computer is connected.
You can connect once their connection ends.</translation>
    </message>
    <message id="Another_User">
        <source>In use by another user</source>
        <translation>In use by another user</translation>
    </message>
    <message id="Popup_Fail_Reconnect">
        <source>Could not reconnect to the VPN.
Please connect again.</source>
        <translation>Could not reconnect to the VPN.
Please connect again.</translation>
    </message>
    <message id="Popup_Duplicate_Device">
        <source>This line is in use on another device.
Connect on this device instead?</source>
        <translation>This line is in use on another device.
Connect on this device instead?</translation>
    </message>
    <message id="Popup_Duplicate_Connect">
        <source>is connected.
Switch to this line?</source>
        <translation>is connected.
Switch to this line?</translation>
    </message>
    <message id="Popup_Logout">
        <source>Sign out now?
The VPN connection will end as well.</source>
        <translation>Sign out now?
The VPN connection will end as well.</translation>
    </message>
    <message id="Popup_VPN_Reset">
        <source>Reset the VPN settings?
Any VPN connection will end.</source>
        <translation>Reset the VPN settings?
Any VPN connection will end.</translation>
    </message>
    <message id="Popup_VPN_Reset_Complete">
        <source>The VPN settings have been reset.</source>
        <translation>The VPN settings have been reset.</translation>
    </message>
    <message id="Popup_Reset_Fail">
        <source>Could not reset the VPN.
Restart the VPN service with the command
below, then try again.</source>
        <translation>Could not reset the VPN.
Restart the VPN service with the command
below, then try again.</translation>
    </message>
    <message id="Popup_Reset_VPN_Setting">
        <source>sudo systemctl restart \
  vorka-vpnd</source>
        <translation>sudo systemctl restart \
  vorka-vpnd</translation>
    </message>
    <message id="Popup_Payment_Pending">
        <source>Your payment is being confirmed.
Please check again shortly.</source>
        <translation>Your payment is being confirmed.
Please check again shortly.</translation>
    </message>
    <message id="Popup_Payment_Cancel">
        <source>The payment was cancelled.</source>
        <translation>The payment was cancelled.</translation>
    </message>
    <message id="Popup_Update">
        <source>A new version is available.
Press OK to end the VPN connection
and update.</source>
        <translation>A new version is available.
Press OK to end the VPN connection
and update.</translation>
    </message>
    <message id="Popup_Network_Error">
        <source>The network connection is unstable.
Please try again in a moment.</source>
        <translation>The network connection is unstable.
Please try again in a moment.</translation>
    </message>
    <message id="Popup_Service_Limit">
        <source>This service is not available right now.
Please contact customer support.</source>
        <translation>This service is not available right now.
Please contact customer support.</translation>
    </message>
    <message id="Popup_Not_Exist_User_Info">
        <source>No member matches the details you entered.</source>
        <translation>No member matches the details you entered.</translation>
    </message>
    <message id="Popup_Save_Setting">
        <source>Your settings have been saved.</source>
        <translation>Your settings have been saved.</translation>
    </message>
    <message id="Popup_Shortcut_Fail">
        <source>Connect and disconnect cannot
use the same key.</source>
        <translation>Connect and disconnect cannot
use the same key.</translation>
    </message>
    <message id="Popup_Sysex_Enable">
        <source>To connect, the VORKA VPN service must
be running and this account must belong
to the vorka group.</source>
        <translation>To connect, the VORKA VPN service must
be running and this account must belong
to the vorka group.</translation>
    </message>
    <message id="Popup_Sysex_Install_Setting_Path">
        <source>sudo systemctl enable \
  --now vorka-vpnd
sudo usermod -aG vorka \
  $USER</source>
        <translation>sudo systemctl enable \
  --now vorka-vpnd
sudo usermod -aG vorka \
  $USER</translation>
    </message>
    <message id="Popup_Sysex_limited_OpenVPN">
        <source>After joining the group, sign out of your desktop
and back in before connecting with OpenVPN.</source>
        <translation>After joining the group, sign out of your desktop
and back in before connecting with OpenVPN.</translation>
    </message>
    <message id="Date_Day">
        <source>%1 day</source>
        <translation>%1 day</translation>
    </message>
    <message id="Date_Days">
        <source>%1 days</source>
        <translation>%1 days</translation>
    </message>
    <message id="Date_Hours_Minutes">
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message id="Date_Hours_Minutes_Short">
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message id="Date_Local_Pattern">
        <source>MM/dd/yyyy</source>
        <translation>MM/dd/yyyy</translation>
    </message>
    <message id="Popup_Fail_Connect_Service_Stopped">
        <source>The VPN service of this computer is not running.
Start it with the command below,
then connect again.</source>
        <translation>The VPN service of this computer is not running.
Start it with the command below,
then connect again.</translation>
    </message>
    <message id="Popup_Fail_Connect_Start_Service">
        <source>sudo systemctl enable \
  --now vorka-vpnd</source>
        <translation>sudo systemctl enable \
  --now vorka-vpnd</translation>
    </message>
    <message id="Popup_Fail_Connect_IKEv2_Stopped">
        <source>The IKEv2 service of this computer
is not running. Start it with the
command below, then connect again.</source>
        <translation>The IKEv2 service of this computer
is not running. Start it with the
command below, then connect again.</translation>
    </message>
    <message id="Popup_Fail_Connect_Start_IKEv2">
        <source>sudo systemctl enable \
  --now strongswan</source>
        <translation>sudo systemctl enable \
  --now strongswan</translation>
    </message>
    <message id="Popup_Fail_Connect_Service_Denied">
        <source>You may not use the VPN service
of this computer yet. Join the group
vorka with the command below, then
log out and log in again.</source>
        <translation>You may not use the VPN service
of this computer yet. Join the group
vorka with the command below, then
log out and log in again.</translation>
    </message>
    <message id="Popup_Fail_Connect_Join_Group">
        <source>sudo usermod -aG vorka \
  $USER</source>
        <translation>sudo usermod -aG vorka \
  $USER</translation>
    </message>
    <message id="Popup_Fail_Connect_Handoff">
        <source>Your sign-in could not be handed to
the VPN service of this computer.
Restart the service with the command
below, then connect again.</source>
        <translation>Your sign-in could not be handed to
the VPN service of this computer.
Restart the service with the command
below, then connect again.</translation>
    </message>
    <message id="Popup_Fail_Connect_Network_Settings">
        <source>The VPN's network settings could not be applied
on this computer. Restart the VPN service
with the command below, then connect again.</source>
        <translation>The VPN's network settings could not be applied
on this computer. Restart the VPN service
with the command below, then connect again.</translation>
    </message>
    <message id="Popup_Fail_Connect_Server_Refused">
        <source>Could not connect to the VPN: this
computer cannot use the server's settings,
and trying again will not help.
Please contact customer support.</source>
        <translation>Could not connect to the VPN: this
computer cannot use the server's settings,
and trying again will not help.
Please contact customer support.</translation>
    </message>
    <message id="Popup_Fail_Connect_Settings_Unreadable">
        <source>The VPN settings of this computer could
not be read, and trying again will not help.
Reset the VPN in Settings, then connect again.</source>
        <translation>The VPN settings of this computer could
not be read, and trying again will not help.
Reset the VPN in Settings, then connect again.</translation>
    </message>
    <message id="Popup_Fail_Reason_Service_Call">
        <source>The VPN server could not prepare
the connection.</source>
        <translation>The VPN server could not prepare
the connection.</translation>
    </message>
    <message id="Popup_Fail_Reason_Timed_Out">
        <source>The VPN server did not answer in time.</source>
        <translation>The VPN server did not answer in time.</translation>
    </message>
</context>
</TS>
