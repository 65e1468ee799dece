<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR">
<context>
    <name></name>
    <message id="OK">
        <source>OK</source>
        <translation>확인</translation>
    </message>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>취소</translation>
    </message>
    <message id="Save">
        <source>Save</source>
        <translation>저장</translation>
    </message>
    <message id="Back">
        <source>Back</source>
        <translation>뒤로</translation>
    </message>
    <message id="Change_IP">
        <source>Change IP</source>
        <translation>IP 변경</translation>
    </message>
    <message id="Payment">
        <source>Payment</source>
        <translation>결제</translation>
    </message>
    <message id="Refresh">
        <source>Refresh</source>
        <translation>새로고침</translation>
    </message>
    <message id="Login">
        <source>Sign in</source>
        <translation>로그인</translation>
    </message>
    <message id="Logout">
        <source>Sign out</source>
        <translation>로그아웃</translation>
    </message>
    <message id="Sign_Up">
        <source>Sign up</source>
        <translation>회원가입</translation>
    </message>
    <message id="Open">
        <source>Open</source>
        <translation>열기</translation>
    </message>
    <message id="Setting">
        <source>Settings</source>
        <translation>설정</translation>
    </message>
    <message id="Exit">
        <source>Quit</source>
        <translation>종료</translation>
    </message>
    <message id="Home">
        <source>Home</source>
        <translation>홈</translation>
    </message>
    <message id="Homepage">
        <source>Homepage</source>
        <translation>홈페이지</translation>
    </message>
    <message id="Go_To_System">
        <source>↗</source>
        <translation>바로가기</translation>
    </message>
    <message id="Go_To_Homepage">
        <source>Visit our website</source>
        <translation>홈페이지 바로가기</translation>
    </message>
    <message id="Current">
        <source>Currently</source>
        <translation>현재</translation>
    </message>
    <message id="Input_ID">
        <source>Enter your ID</source>
        <translation>아이디를 입력해 주세요</translation>
    </message>
    <message id="Input_Password">
        <source>Enter your password</source>
        <translation>비밀번호를 입력해 주세요</translation>
    </message>
    <message id="Save_ID">
        <source>Remember ID</source>
        <translation>아이디 저장</translation>
    </message>
    <message id="Auto_Login">
        <source>Sign in automatically</source>
        <translation>자동 로그인</translation>
    </message>
    <message id="Find_ID_PW">
        <source>Find ID or password</source>
        <translation>아이디/비밀번호 찾기</translation>
    </message>
    <message id="Network_Error_Description">
        <source>Check your network connection and try again.</source>
        <translation>네트워크 연결을 확인한 후 다시 시도해 주세요.</translation>
    </message>
    <message id="ID/Password_Do_Not_Match">
        <source>The ID or password is incorrect.</source>
        <translation>아이디 또는 비밀번호가 일치하지 않습니다.</translation>
    </message>
    <message id="Tab_Service">
        <source>Services</source>
        <translation>서비스</translation>
    </message>
    <message id="Tab_Notice">
        <source>Notices</source>
        <translation>공지사항</translation>
    </message>
    <message id="Tab_Setting">
        <source>Settings</source>
        <translation>설정</translation>
    </message>
    <message id="Announcement">
        <source>Notices</source>
        <translation>공지사항</translation>
    </message>
    <message id="Announcement_Empty">
        <source>There are no notices yet.</source>
        <translation>등록된 공지사항이 없습니다.</translation>
    </message>
    <message id="VPN_Connect">
        <source>Connect</source>
        <translation>VPN 연결</translation>
    </message>
    <message id="Disconnect">
        <source>Disconnect</source>
        <translation>연결 해제</translation>
    </message>
    <message id="Connect_Fail">
        <source>Connection failed</source>
        <translation>연결 실패</translation>
    </message>
    <message id="VPN_Disconnect">
        <source>Not connected</source>
        <translation>연결 안 됨</translation>
    </message>
    <message id="VPN_Connecting">
        <source>Connecting</source>
        <translation>연결 중</translation>
    </message>
    <message id="VPN_Connected">
        <source>Connected</source>
        <translation>연결됨</translation>
    </message>
    <message id="Service_Apply">
        <source>Renew service</source>
        <translation>서비스 신청</translation>
    </message>
    <message id="Service">
        <source>Service</source>
        <translation>서비스</translation>
    </message>
    <message id="Static_VPN">
        <source>Static IP</source>
        <translation>고정 IP</translation>
    </message>
    <message id="Dynamic_VPN">
        <source>Dynamic IP</source>
        <translation>유동 IP</translation>
    </message>
    <message id="IP">
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message id="Remain_Period">
        <source>Time left</source>
        <translation>남은 기간</translation>
    </message>
    <message id="End_Date">
        <source>Ends on</source>
        <translation>만료일</translation>
    </message>
    <message id="Connect_Time">
        <source>Connected for</source>
        <translation>연결 시간</translation>
    </message>
    <message id="Recurring_Payment">
        <source>Recurring payment</source>
        <translation>정기 결제</translation>
    </message>
    <message id="No_Service">
        <source>Ended</source>
        <translation>서비스 종료</translation>
    </message>
    <message id="Basic_Setting">
        <source>General</source>
        <translation>기본 설정</translation>
    </message>
    <message id="Startup_Auto_Run">
        <source>Open at login</source>
        <translation>컴퓨터 시작 시 자동 실행</translation>
    </message>
    <message id="Shortcut_Setting">
        <source>Keyboard shortcuts</source>
        <translation>단축키 설정</translation>
    </message>
    <message id="Shortcut_Connect">
        <source>Connect VPN</source>
        <translation>VPN 연결</translation>
    </message>
    <message id="Shortcut_Disconnect">
        <source>Disconnect VPN</source>
        <translation>VPN 연결 해제</translation>
    </message>
    <message id="Not_Use">
        <source>None</source>
        <translation>사용 안 함</translation>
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
        <translation>버전</translation>
    </message>
    <message id="VPN_Reset">
        <source>Reset VPN</source>
        <translation>VPN 초기화</translation>
    </message>
    <message id="Save_Complete">
        <source>Saved</source>
        <translation>저장 완료</translation>
    </message>
    <message id="Duplicate_Device">
        <source>In use on another device</source>
        <translation>다른 기기에서 사용 중</translation>
    </message>
    <message id="Duplicate_Connect">
        <source>Switch line</source>
        <translation>연결 전환</translation>
    </message>
    <message id="Payment_Waiting">
        <source>Payment pending</source>
        <translation>결제 대기</translation>
    </message>
    <message id="Payment_Cancel">
        <source>Payment cancelled</source>
        <translation>결제 취소</translation>
    </message>
    <message id="Update_Info">
        <source>Update available</source>
        <translation>업데이트 안내</translation>
    </message>
    <message id="Network_Error">
        <source>Network error</source>
        <translation>네트워크 오류</translation>
    </message>
    <message id="Service_Limit">
        <source>Service unavailable</source>
        <translation>이용 제한</translation>
    </message>
    <message id="Network_Extension">
        <source>Enable the VPN service</source>
        <translation>VPN 서비스 활성화</translation>
    </message>
    <message id="Find_User_Info">
        <source>No member found</source>
        <translation>회원 정보 없음</translation>
    </message>
    <message id="Popup_Connect">
        <source>Connecting to the VPN.
Please wait a moment.</source>
        <translation>VPN에 연결하고 있습니다.
잠시만 기다려 주세요.</translation>
    </message>
    <message id="Popup_Disconnect">
        <source>Disconnecting from the VPN.</source>
        <translation>VPN 연결을 해제하고 있습니다.</translation>
    </message>
    <message id="Popup_End_Connect">
        <source>The VPN connection has ended.</source>
        <translation>VPN 연결이 해제되었습니다.</translation>
    </message>
    <message id="Popup_Fail_Connect">
        <source>Could not connect to the VPN.
Please try again in a moment.</source>
        <translation>VPN에 연결하지 못했습니다.
잠시 후 다시 시도해 주세요.</translation>
    </message>
    <message id="Popup_Connect_Last_End_Waits">
        <source>The end of your last line has not reached the service yet.
Connecting goes on in a moment.</source>
        <translation>이전 회선의 연결 종료가 아직 서비스에 전달되지 않았습니다.
잠시 후 연결을 계속합니다.</translation>
    </message>
    <message id="Popup_Another_User_Connected">
        <source>Another user of this computer is connected.
You can connect once their connection ends.</source>
        <translation>이 컴퓨터의 다른 사용자가 연결 중입니다.
그 연결이 끝나면 연결할 수 있습니다.</translation>
    </message>
    <message id="Another_User">
        <source>In use by another user</source>
        <translation>다른 사용자가 사용 중</translation>
    </message>
    <message id="Popup_Fail_Reconnect">
        <source>Could not reconnect to the VPN.
Please connect again.</source>
        <translation>VPN에 다시 연결하지 못했습니다.
다시 연결해 주세요.</translation>
    </message>
    <message id="Popup_Duplicate_Device">
        <source>This line is in use on another device.
Connect on this device instead?</source>
        <translation>다른 기기에서 이 서비스를 사용하고 있습니다.
이 기기에서 연결하시겠습니까?</translation>
    </message>
    <message id="Popup_Duplicate_Connect">
        <source>is connected.
Switch to this line?</source>
        <translation>서비스가 연결되어 있습니다.
이 서비스로 전환하시겠습니까?</translation>
    </message>
    <message id="Popup_Logout">
        <source>Sign out now?
The VPN connection will end as well.</source>
        <translation>로그아웃하시겠습니까?
연결된 VPN도 함께 해제됩니다.</translation>
    </message>
    <message id="Popup_VPN_Reset">
        <source>Reset the VPN settings?
Any VPN connection will end.</source>
        <translation>VPN 설정을 초기화하시겠습니까?
연결된 VPN은 해제됩니다.</translation>
    </message>
    <message id="Popup_VPN_Reset_Complete">
        <source>The VPN settings have been reset.</source>
        <translation>VPN 설정이 초기화되었습니다.</translation>
    </message>
    <message id="Popup_Reset_Fail">
        <source>Could not reset the VPN.
Restart the VPN service with the command
below, then try again.</source>
        <translation>VPN 초기화에 실패했습니다.
아래 명령으로 VPN 서비스를 다시 시작한 후
다시 시도해 주세요.</translation>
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
        <translation>결제를 확인하고 있습니다.
잠시 후 다시 확인해 주세요.</translation>
    </message>
    <message id="Popup_Payment_Cancel">
        <source>The payment was cancelled.</source>
        <translation>결제가 취소되었습니다.</translation>
    </message>
    <message id="Popup_Update">
        <source>A new version is available.
Press OK to end the VPN connection
and update.</source>
        <translation>새 버전이 출시되었습니다.
확인을 누르면 VPN 연결을 해제하고
업데이트합니다.</translation>
    </message>
    <message id="Popup_Network_Error">
        <source>The network connection is unstable.
Please try again in a moment.</source>
        <translation>네트워크 연결이 원활하지 않습니다.
잠시 후 다시 시도해 주세요.</translation>
    </message>
    <message id="Popup_Service_Limit">
        <source>This service is not available right now.
Please contact customer support.</source>
        <translation>지금은 이용할 수 없는 서비스입니다.
고객센터로 문의해 주세요.</translation>
    </message>
    <message id="Popup_Not_Exist_User_Info">
        <source>No member matches the details you entered.</source>
        <translation>입력하신 정보와 일치하는 회원이 없습니다.</translation>
    </message>
    <message id="Popup_Save_Setting">
        <source>Your settings have been saved.</source>
        <translation>설정이 저장되었습니다.</translation>
    </message>
    <message id="Popup_Shortcut_Fail">
        <source>Connect and disconnect cannot
use the same key.</source>
        <translation>연결과 연결 해제에 같은 단축키를
지정할 수 없습니다.</translation>
    </message>
    <message id="Popup_Sysex_Enable">
        <source>To connect, the VORKA VPN service must
be running and this account must belong
to the vorka group.</source>
        <translation>VPN에 연결하려면 VORKA VPN 서비스가
실행 중이고 이 계정이 vorka 그룹에
속해 있어야 합니다.</translation>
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
        <translation>vorka 그룹에 추가한 뒤에는 로그아웃했다가
다시 로그인해야 OpenVPN으로
연결할 수 있습니다.</translation>
    </message>
    <message id="Date_Day">
        <source>%1 day</source>
        <translation>%1일</translation>
    </message>
    <message id="Date_Days">
        <source>%1 days</source>
        <translation>%1일</translation>
    </message>
    <message id="Date_Hours_Minutes">
        <source>%1 h %2 min</source>
        <translation>%1시간 %2분</translation>
    </message>
    <message id="Date_Hours_Minutes_Short">
        <source>%1 h %2 min</source>
        <translation>%1시 %2분</translation>
    </message>
    <message id="Date_Local_Pattern">
        <source>MM/dd/yyyy</source>
        <translation>yyyy년 MM월 dd일</translation>
    </message>
    <message id="Popup_Fail_Connect_Service_Stopped">
        <source>The VPN service of this computer is not running.
Start it with the command below,
then connect again.</source>
        <translation>이 컴퓨터의 VPN 서비스가 실행 중이 아닙니다.
아래 명령으로 서비스를 시작한 뒤
다시 연결해 주세요.</translation>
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
        <translation>이 컴퓨터의 IKEv2 서비스가 실행 중이 아닙니다.
아래 명령으로 서비스를 시작한 뒤
다시 연결해 주세요.</translation>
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
        <translation>아직 이 컴퓨터의 VPN 서비스를 사용할 수 없습니다.
아래 명령으로 vorka 그룹에 가입한 뒤
로그아웃했다가 다시 로그인해 주세요.</translation>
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
        <translation>로그인 정보를 이 컴퓨터의
VPN 서비스에 전달하지 못했습니다.
아래 명령으로 서비스를 다시 시작한 뒤
다시 연결해 주세요.</translation>
    </message>
    <message id="Popup_Fail_Connect_Network_Settings">
        <source>The VPN's network settings could not be applied
on this computer. Restart the VPN service
with the command below, then connect again.</source>
        <translation>이 컴퓨터에 VPN 네트워크 설정을
적용하지 못했습니다.
아래 명령으로 VPN 서비스를 다시 시작한 뒤
다시 연결해 주세요.</translation>
    </message>
    <message id="Popup_Fail_Connect_Server_Refused">
        <source>Could not connect to the VPN: this
computer cannot use the server's settings,
and trying again will not help.
Please contact customer support.</source>
        <translation>VPN에 연결하지 못했습니다.
이 컴퓨터에서는 서버의 설정을 사용할 수 없어
다시 시도해도 연결되지 않습니다.
고객센터에 문의해 주세요.</translation>
    </message>
    <message id="Popup_Fail_Connect_Settings_Unreadable">
        <source>The VPN settings of this computer could
not be read, and trying again will not help.
Reset the VPN in Settings, then connect again.</source>
        <translation>이 컴퓨터의 VPN 설정을 읽지 못해
다시 시도해도 연결되지 않습니다.
설정에서 VPN을 초기화한 뒤 다시 연결해 주세요.</translation>
    </message>
    <message id="Popup_Fail_Reason_Service_Call">
        <source>The VPN server could not prepare
the connection.</source>
        <translation>VPN 서버가 연결을 준비하지 못했습니다.</translation>
    </message>
    <message id="Popup_Fail_Reason_Timed_Out">
        <source>The VPN server did not answer in time.</source>
        <translation>VPN 서버가 제시간에 응답하지 않았습니다.</translation>
    </message>
</context>
</TS>
